-- ============================================================================
-- Vimra, migrering 9: sidopanel_och_papperskorg
-- ============================================================================
--
-- Två nya tabeller som utlösare håller i takt med uppgifterna (taggarnas
-- siffror och ändringsräknarna), och index. Ingen befintlig tabell och inga
-- data ändras. Ett index från migrering 1 ersätts av ett som bär samma
-- kolumn först.
--
-- Sidopanelens projekt- och taggsiffror lästes med en delfråga per projekt
-- och tagg, och varje delfråga läste uppgifternas rader för att pröva deras
-- tillstånd. Nu läses ingen uppgift:
--
-- - Projektens siffror (ej borttagna och ej avbrutna, avklarade för sig)
--   räknas i en enda genomgång av ett index över projektet och de tre
--   tidsstämplarna, grupperad per projekt. Dolda uppgifter (utan titel och
--   skapade på en annan enhet) dras ifrån, räknade i ett litet index över
--   uppgifter utan titel.
-- - Taggarnas siffror (kopplingar till öppna uppgifter) hålls i en tabell av
--   sin egen, som utlösarna räknar upp och ned när en koppling läggs till
--   eller tas bort och när en uppgift blir öppen eller slutar vara det. En
--   genomgång av kopplingarna skulle slå upp varje kopplad uppgift och ta
--   längre tid än alla andra siffror tillsammans. De dolda uppgifterna dras
--   ifrån när siffrorna läses, som för projekten.
-- - Kopplingarna får ett index i taggens ordning med uppgiften, så att ett
--   filter som nämner en tagg läser just den taggens uppgifter.
--
-- Sidopanelen räknar också de e-postuppgifter vars avbockning To Do ännu inte
-- har fått. Det villkoret prövades mot varje uppgift; nu läses bara ett litet
-- index över e-postuppgifterna.
--
-- Sidopanelen läses efter varje laddning, också när bara ett annat projekt
-- valdes och inget har ändrats. Ändringsräknarna säger vilka tabeller som kan
-- ha ändrats sedan sidan läste dem senast, vem som än skrev: ett fönster, en
-- synk från en annan enhet, ett test. Varje tabell som sidopanelen läser har
-- en räknare som varje skriven rad räknar upp; för klockraderna bara de som
-- säger vilken enhet som skapade en uppgift, för inställningarna bara enhetens
-- och kontots id. 'database' sätts en gång till ett slumptal, så att en
-- ombyggd databas aldrig tas för den gamla. Utlösarnas skrivningar räknas inte
-- in i vad en sats själv ändrade.
--
-- När papperskorgen töms letar SQLite, för varje rubrik, projekt och område
-- som tas bort, efter rader som fortfarande pekar på det. Det sökandet kan bara
-- använda ett index på kolumnen som inte kräver något annat av raden (de
-- partiella indexen från migrering 1 duger inte), så utan dem läste varje
-- borttagen rubrik hela uppgiftstabellen. Ett index med villkoret "kolumnen är
-- inte tom" duger: den som letar efter ett visst värde letar aldrig efter tomt.
--
-- Texten är en del av databasens format; ändra aldrig något här, gör en ny
-- migrering.
-- ============================================================================


-- Taggarnas siffror: för varje tagg antalet kopplingar till öppna uppgifter
-- (varken avklarade, avbrutna eller borttagna), dolda uppgifter inräknade.
CREATE TABLE tag_open_counts (
    tag_id     TEXT PRIMARY KEY,
    open_tasks INTEGER NOT NULL
) WITHOUT ROWID;

INSERT INTO tag_open_counts (tag_id, open_tasks)
    SELECT tt.tag_id, COUNT(*) FROM task_tags tt JOIN tasks t ON t.id = tt.task_id
    WHERE t.completed_at IS NULL AND t.canceled_at IS NULL AND t.deleted_at IS NULL
    GROUP BY tt.tag_id;

CREATE TRIGGER tag_open_counts_link_insert AFTER INSERT ON task_tags
    WHEN EXISTS (SELECT 1 FROM tasks WHERE id = NEW.task_id
                 AND completed_at IS NULL AND canceled_at IS NULL AND deleted_at IS NULL)
BEGIN
    INSERT INTO tag_open_counts (tag_id, open_tasks) VALUES (NEW.tag_id, 1)
        ON CONFLICT (tag_id) DO UPDATE SET open_tasks = open_tasks + 1;
END;

CREATE TRIGGER tag_open_counts_link_delete AFTER DELETE ON task_tags
    WHEN EXISTS (SELECT 1 FROM tasks WHERE id = OLD.task_id
                 AND completed_at IS NULL AND canceled_at IS NULL AND deleted_at IS NULL)
BEGIN
    UPDATE tag_open_counts SET open_tasks = open_tasks - 1 WHERE tag_id = OLD.tag_id;
END;

CREATE TRIGGER tag_open_counts_link_update AFTER UPDATE ON task_tags
BEGIN
    UPDATE tag_open_counts SET open_tasks = open_tasks - 1
        WHERE tag_id = OLD.tag_id AND EXISTS (SELECT 1 FROM tasks WHERE id = OLD.task_id
              AND completed_at IS NULL AND canceled_at IS NULL AND deleted_at IS NULL);
    INSERT INTO tag_open_counts (tag_id, open_tasks)
        SELECT NEW.tag_id, 1 WHERE EXISTS (SELECT 1 FROM tasks WHERE id = NEW.task_id
              AND completed_at IS NULL AND canceled_at IS NULL AND deleted_at IS NULL)
        ON CONFLICT (tag_id) DO UPDATE SET open_tasks = open_tasks + 1;
END;

-- En uppgift som blir öppen eller slutar vara det flyttar alla sina kopplingar.
CREATE TRIGGER tag_open_counts_task_update AFTER UPDATE OF completed_at, canceled_at, deleted_at ON tasks
    WHEN (OLD.completed_at IS NULL AND OLD.canceled_at IS NULL AND OLD.deleted_at IS NULL)
      IS NOT (NEW.completed_at IS NULL AND NEW.canceled_at IS NULL AND NEW.deleted_at IS NULL)
BEGIN
    INSERT INTO tag_open_counts (tag_id, open_tasks)
        SELECT tag_id, CASE WHEN NEW.completed_at IS NULL AND NEW.canceled_at IS NULL AND NEW.deleted_at IS NULL
                            THEN 1 ELSE -1 END
        FROM task_tags WHERE task_id = NEW.id
        ON CONFLICT (tag_id) DO UPDATE SET open_tasks = open_tasks + excluded.open_tasks;
END;

-- En uppgift skapas före sina kopplingar och tas bort efter dem; bara med
-- främmande nycklar avslagna har den kopplingar här.
CREATE TRIGGER tag_open_counts_task_insert AFTER INSERT ON tasks
    WHEN NEW.completed_at IS NULL AND NEW.canceled_at IS NULL AND NEW.deleted_at IS NULL
BEGIN
    INSERT INTO tag_open_counts (tag_id, open_tasks)
        SELECT tag_id, 1 FROM task_tags WHERE task_id = NEW.id
        ON CONFLICT (tag_id) DO UPDATE SET open_tasks = open_tasks + 1;
END;

CREATE TRIGGER tag_open_counts_task_delete AFTER DELETE ON tasks
    WHEN OLD.completed_at IS NULL AND OLD.canceled_at IS NULL AND OLD.deleted_at IS NULL
BEGIN
    UPDATE tag_open_counts SET open_tasks = open_tasks - 1
        WHERE tag_id IN (SELECT tag_id FROM task_tags WHERE task_id = OLD.id);
END;


-- Ändringsräknarna, en per tabell som sidopanelen läser.
CREATE TABLE change_counters (
    name    TEXT PRIMARY KEY,
    counter INTEGER NOT NULL
) WITHOUT ROWID;

INSERT INTO change_counters (name, counter) VALUES ('database', random());
INSERT INTO change_counters (name, counter)
    VALUES ('tasks', 0), ('task_tags', 0), ('attachments', 0), ('projects', 0), ('headings', 0),
           ('areas', 0), ('tags', 0), ('filters', 0), ('field_clock', 0), ('settings', 0);

CREATE TRIGGER change_counter_tasks_insert AFTER INSERT ON tasks
BEGIN UPDATE change_counters SET counter = counter + 1 WHERE name = 'tasks'; END;
CREATE TRIGGER change_counter_tasks_update AFTER UPDATE ON tasks
BEGIN UPDATE change_counters SET counter = counter + 1 WHERE name = 'tasks'; END;
CREATE TRIGGER change_counter_tasks_delete AFTER DELETE ON tasks
BEGIN UPDATE change_counters SET counter = counter + 1 WHERE name = 'tasks'; END;
CREATE TRIGGER change_counter_task_tags_insert AFTER INSERT ON task_tags
BEGIN UPDATE change_counters SET counter = counter + 1 WHERE name = 'task_tags'; END;
CREATE TRIGGER change_counter_task_tags_update AFTER UPDATE ON task_tags
BEGIN UPDATE change_counters SET counter = counter + 1 WHERE name = 'task_tags'; END;
CREATE TRIGGER change_counter_task_tags_delete AFTER DELETE ON task_tags
BEGIN UPDATE change_counters SET counter = counter + 1 WHERE name = 'task_tags'; END;
CREATE TRIGGER change_counter_attachments_insert AFTER INSERT ON attachments
BEGIN UPDATE change_counters SET counter = counter + 1 WHERE name = 'attachments'; END;
CREATE TRIGGER change_counter_attachments_update AFTER UPDATE ON attachments
BEGIN UPDATE change_counters SET counter = counter + 1 WHERE name = 'attachments'; END;
CREATE TRIGGER change_counter_attachments_delete AFTER DELETE ON attachments
BEGIN UPDATE change_counters SET counter = counter + 1 WHERE name = 'attachments'; END;
CREATE TRIGGER change_counter_projects_insert AFTER INSERT ON projects
BEGIN UPDATE change_counters SET counter = counter + 1 WHERE name = 'projects'; END;
CREATE TRIGGER change_counter_projects_update AFTER UPDATE ON projects
BEGIN UPDATE change_counters SET counter = counter + 1 WHERE name = 'projects'; END;
CREATE TRIGGER change_counter_projects_delete AFTER DELETE ON projects
BEGIN UPDATE change_counters SET counter = counter + 1 WHERE name = 'projects'; END;
CREATE TRIGGER change_counter_headings_insert AFTER INSERT ON headings
BEGIN UPDATE change_counters SET counter = counter + 1 WHERE name = 'headings'; END;
CREATE TRIGGER change_counter_headings_update AFTER UPDATE ON headings
BEGIN UPDATE change_counters SET counter = counter + 1 WHERE name = 'headings'; END;
CREATE TRIGGER change_counter_headings_delete AFTER DELETE ON headings
BEGIN UPDATE change_counters SET counter = counter + 1 WHERE name = 'headings'; END;
CREATE TRIGGER change_counter_areas_insert AFTER INSERT ON areas
BEGIN UPDATE change_counters SET counter = counter + 1 WHERE name = 'areas'; END;
CREATE TRIGGER change_counter_areas_update AFTER UPDATE ON areas
BEGIN UPDATE change_counters SET counter = counter + 1 WHERE name = 'areas'; END;
CREATE TRIGGER change_counter_areas_delete AFTER DELETE ON areas
BEGIN UPDATE change_counters SET counter = counter + 1 WHERE name = 'areas'; END;
CREATE TRIGGER change_counter_tags_insert AFTER INSERT ON tags
BEGIN UPDATE change_counters SET counter = counter + 1 WHERE name = 'tags'; END;
CREATE TRIGGER change_counter_tags_update AFTER UPDATE ON tags
BEGIN UPDATE change_counters SET counter = counter + 1 WHERE name = 'tags'; END;
CREATE TRIGGER change_counter_tags_delete AFTER DELETE ON tags
BEGIN UPDATE change_counters SET counter = counter + 1 WHERE name = 'tags'; END;
CREATE TRIGGER change_counter_filters_insert AFTER INSERT ON filters
BEGIN UPDATE change_counters SET counter = counter + 1 WHERE name = 'filters'; END;
CREATE TRIGGER change_counter_filters_update AFTER UPDATE ON filters
BEGIN UPDATE change_counters SET counter = counter + 1 WHERE name = 'filters'; END;
CREATE TRIGGER change_counter_filters_delete AFTER DELETE ON filters
BEGIN UPDATE change_counters SET counter = counter + 1 WHERE name = 'filters'; END;

-- Klockrader som säger vilken enhet som skapade en uppgift.
CREATE TRIGGER change_counter_field_clock_insert AFTER INSERT ON field_clock
    WHEN NEW.entity_type = 'task' AND NEW.field = 'created'
BEGIN UPDATE change_counters SET counter = counter + 1 WHERE name = 'field_clock'; END;
CREATE TRIGGER change_counter_field_clock_update AFTER UPDATE ON field_clock
    WHEN (OLD.entity_type = 'task' AND OLD.field = 'created')
    OR (NEW.entity_type = 'task' AND NEW.field = 'created')
BEGIN UPDATE change_counters SET counter = counter + 1 WHERE name = 'field_clock'; END;
CREATE TRIGGER change_counter_field_clock_delete AFTER DELETE ON field_clock
    WHEN OLD.entity_type = 'task' AND OLD.field = 'created'
BEGIN UPDATE change_counters SET counter = counter + 1 WHERE name = 'field_clock'; END;

-- Enhetens id (vilka uppgifter som syns) och kontots (filtren).
CREATE TRIGGER change_counter_settings_insert AFTER INSERT ON settings
    WHEN NEW.key IN ('sync.device_id', 'konto.oid')
BEGIN UPDATE change_counters SET counter = counter + 1 WHERE name = 'settings'; END;
CREATE TRIGGER change_counter_settings_update AFTER UPDATE ON settings
    WHEN OLD.key IN ('sync.device_id', 'konto.oid') OR NEW.key IN ('sync.device_id', 'konto.oid')
BEGIN UPDATE change_counters SET counter = counter + 1 WHERE name = 'settings'; END;
CREATE TRIGGER change_counter_settings_delete AFTER DELETE ON settings
    WHEN OLD.key IN ('sync.device_id', 'konto.oid')
BEGIN UPDATE change_counters SET counter = counter + 1 WHERE name = 'settings'; END;

-- Projektens uppgifter med sina tidsstämplar, alla tillstånd.
CREATE INDEX idx_tasks_projekt_alla ON tasks (project_id, deleted_at, canceled_at, completed_at)
    WHERE project_id IS NOT NULL;

-- Uppgifter utan titel, med projekt och id:t som klockorna slås upp på.
CREATE INDEX idx_tasks_namnlosa_alla ON tasks (project_id, deleted_at, canceled_at, completed_at, id)
    WHERE title = '';

-- E-postuppgifterna, med det som säger om To Do har fått deras avbockning.
CREATE INDEX idx_tasks_epost ON tasks (deleted_at, todo_completed, completed_at)
    WHERE origin = 'todo' AND todo_task_id IS NOT NULL;

-- Kopplingarna per tagg, med uppgiften: ersätter indexet över taggen ensam.
DROP INDEX idx_task_tags_tagg;
CREATE INDEX idx_task_tags_tagg_uppgift ON task_tags (tag_id, task_id);

-- Det som pekar på en rubrik, ett område eller ett projekt.
CREATE INDEX idx_tasks_rubrik_alla ON tasks (heading_id)
    WHERE heading_id IS NOT NULL;
CREATE INDEX idx_tasks_omrade ON tasks (area_id)
    WHERE area_id IS NOT NULL;
CREATE INDEX idx_projects_omrade ON projects (area_id)
    WHERE area_id IS NOT NULL;
CREATE INDEX idx_headings_projekt ON headings (project_id);

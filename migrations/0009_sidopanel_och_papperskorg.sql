-- ============================================================================
-- Vimra, migrering 9: sidopanel_och_papperskorg
-- ============================================================================
--
-- Bara index: ingen tabell och ingen kolumn ändras, och inga data. Ett index
-- från migrering 1 ersätts av ett som bär samma kolumn först.
--
-- Sidopanelens projekt- och taggsiffror lästes med en delfråga per projekt
-- och tagg, och varje delfråga läste uppgifternas rader för att pröva deras
-- tillstånd. Nu räknas varje slag i en enda genomgång av ett index, grupperad
-- per projekt eller tagg, utan att någon uppgift läses:
--
-- - Projektens siffror (ej borttagna och ej avbrutna, avklarade för sig) ur
--   ett index över projektet och de tre tidsstämplarna. Dolda uppgifter (utan
--   titel och skapade på en annan enhet) dras ifrån, räknade i ett litet
--   index över uppgifter utan titel.
-- - Taggarnas siffror (öppna uppgifter) ur kopplingarna i taggens ordning,
--   var och en prövad mot ett index som bara håller de öppna uppgifterna.
--   Samma index över kopplingarna låter ett filter som nämner en tagg läsa
--   just den taggens uppgifter.
--
-- Sidopanelen räknar också de e-postuppgifter vars avbockning To Do ännu inte
-- har fått. Det villkoret prövades mot varje uppgift; nu läses bara ett litet
-- index över e-postuppgifterna.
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


-- Projektens uppgifter med sina tidsstämplar, alla tillstånd.
CREATE INDEX idx_tasks_projekt_alla ON tasks (project_id, deleted_at, canceled_at, completed_at)
    WHERE project_id IS NOT NULL;

-- Uppgifter utan titel, med projekt och id:t som klockorna slås upp på.
CREATE INDEX idx_tasks_namnlosa_alla ON tasks (project_id, deleted_at, canceled_at, completed_at, id)
    WHERE title = '';

-- De öppna uppgifterna efter id, med kolumnerna som gör dem öppna.
CREATE INDEX idx_tasks_oppna ON tasks (id, completed_at, canceled_at, deleted_at)
    WHERE completed_at IS NULL AND canceled_at IS NULL AND deleted_at IS NULL;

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

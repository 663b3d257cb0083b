-- ============================================================================
-- Vimra, migrering 10: vy_och_projektsiffror
-- ============================================================================
--
-- Två nya tabeller som utlösare håller i takt med uppgifterna, som
-- taggarnas siffror i migrering 9, och ett index. Ingen befintlig tabell och
-- inga data ändras; räkneindexet från migrering 8 tas bort.
--
-- Sidopanelens siffror läses om efter varje ändrad uppgift. Vyernas siffror
-- räknades i indexet från migrering 8 och projektens i en grupperad
-- genomgång av indexet från migrering 9; båda gick igenom varje uppgifts
-- indexpost, och direkt efter en annan anslutnings skrivning (när läsarens
-- sidcache är tömd och varje sida måste hämtas på nytt) tog det tiotals
-- millisekunder vid 100 000 uppgifter. Nu läses några tusen rader eller
-- färre:
--
-- - Vyernas siffror: de öppna uppgifterna (varken avklarade, avbrutna eller
--   borttagna) räknade per sort, datum och förfallodatum, och loggbokens
--   (avklarade och ej borttagna) i en rad för sig. Vyernas villkor prövas mot
--   raderna som mot uppgifterna själva, så "Idag", "Kommande" och
--   förfallomärkena följer dagen utan att något skrivs om. En rad vars antal
--   når noll tas bort.
-- - Projektens siffror: per projekt dess uppgifter som varken är borttagna
--   eller avbrutna, och hur många av dem som är avklarade.
--
-- Dolda uppgifter (utan titel och skapade på en annan enhet) räknas med här
-- och dras ifrån när siffrorna läses, som för taggarna.
--
-- En nyckel kan sakna datum (NULL); raderna slås därför upp med IS, och en
-- rad läggs till med antalet noll innan den räknas upp.
--
-- Ett filter som nämner en tagg slog upp var och en av taggens uppgifter i
-- tabellen för att pröva dess tillstånd, en sidläsning per uppgift direkt
-- efter en skrivning. Ett index över uppgifternas id med tidsstämplarna för
-- tillståndet svarar utan att raden läses.
--
-- Räkneindexet från migrering 8 läses inte längre av något och tas bort; det
-- skulle annars skrivas om med varje ändrad uppgift.
--
-- Texten är en del av databasens format; ändra aldrig något här, gör en ny
-- migrering.
-- ============================================================================


DROP INDEX idx_tasks_raknare;


-- Vyernas siffror. list är 'open' för öppna uppgifter, med sort och datum,
-- och 'logbook' för loggbokens, i en enda rad utan sort och datum.
CREATE TABLE view_task_counts (
    list      TEXT NOT NULL CHECK (list IN ('open', 'logbook')),
    when_type TEXT,
    when_date TEXT,
    deadline  TEXT,
    tasks     INTEGER NOT NULL
);

CREATE INDEX idx_view_task_counts ON view_task_counts (list, when_type, when_date, deadline);

INSERT INTO view_task_counts (list, when_type, when_date, deadline, tasks)
    SELECT 'open', when_type, when_date, deadline, COUNT(*) FROM tasks
    WHERE completed_at IS NULL AND canceled_at IS NULL AND deleted_at IS NULL
    GROUP BY when_type, when_date, deadline;

INSERT INTO view_task_counts (list, when_type, when_date, deadline, tasks)
    SELECT 'logbook', NULL, NULL, NULL, COUNT(*) FROM tasks
    WHERE completed_at IS NOT NULL AND deleted_at IS NULL;

-- En öppen uppgift räknas in under sin sort och sina datum.
CREATE TRIGGER view_task_counts_open_insert AFTER INSERT ON tasks
    WHEN NEW.completed_at IS NULL AND NEW.canceled_at IS NULL AND NEW.deleted_at IS NULL
BEGIN
    INSERT INTO view_task_counts (list, when_type, when_date, deadline, tasks)
        SELECT 'open', NEW.when_type, NEW.when_date, NEW.deadline, 0
        WHERE NOT EXISTS (SELECT 1 FROM view_task_counts WHERE list = 'open' AND when_type IS NEW.when_type
                          AND when_date IS NEW.when_date AND deadline IS NEW.deadline);
    UPDATE view_task_counts SET tasks = tasks + 1
        WHERE list = 'open' AND when_type IS NEW.when_type AND when_date IS NEW.when_date AND deadline IS NEW.deadline;
END;

CREATE TRIGGER view_task_counts_open_delete AFTER DELETE ON tasks
    WHEN OLD.completed_at IS NULL AND OLD.canceled_at IS NULL AND OLD.deleted_at IS NULL
BEGIN
    UPDATE view_task_counts SET tasks = tasks - 1
        WHERE list = 'open' AND when_type IS OLD.when_type AND when_date IS OLD.when_date AND deadline IS OLD.deadline;
    DELETE FROM view_task_counts
        WHERE list = 'open' AND when_type IS OLD.when_type AND when_date IS OLD.when_date AND deadline IS OLD.deadline
        AND tasks = 0;
END;

-- En uppgift som slutar vara öppen, eller får en annan sort eller andra
-- datum, räknas ut under de gamla; den som är öppen efteråt räknas in under
-- de nya.
CREATE TRIGGER view_task_counts_open_update AFTER UPDATE OF when_type, when_date, deadline, completed_at, canceled_at, deleted_at ON tasks
    WHEN (OLD.completed_at IS NULL AND OLD.canceled_at IS NULL AND OLD.deleted_at IS NULL)
      IS NOT (NEW.completed_at IS NULL AND NEW.canceled_at IS NULL AND NEW.deleted_at IS NULL)
      OR ((NEW.completed_at IS NULL AND NEW.canceled_at IS NULL AND NEW.deleted_at IS NULL)
          AND (OLD.when_type IS NOT NEW.when_type OR OLD.when_date IS NOT NEW.when_date OR OLD.deadline IS NOT NEW.deadline))
BEGIN
    UPDATE view_task_counts SET tasks = tasks - 1
        WHERE list = 'open' AND when_type IS OLD.when_type AND when_date IS OLD.when_date AND deadline IS OLD.deadline
        AND OLD.completed_at IS NULL AND OLD.canceled_at IS NULL AND OLD.deleted_at IS NULL;
    DELETE FROM view_task_counts
        WHERE list = 'open' AND when_type IS OLD.when_type AND when_date IS OLD.when_date AND deadline IS OLD.deadline
        AND tasks = 0;
    INSERT INTO view_task_counts (list, when_type, when_date, deadline, tasks)
        SELECT 'open', NEW.when_type, NEW.when_date, NEW.deadline, 0
        WHERE NEW.completed_at IS NULL AND NEW.canceled_at IS NULL AND NEW.deleted_at IS NULL
        AND NOT EXISTS (SELECT 1 FROM view_task_counts WHERE list = 'open' AND when_type IS NEW.when_type
                        AND when_date IS NEW.when_date AND deadline IS NEW.deadline);
    UPDATE view_task_counts SET tasks = tasks + 1
        WHERE list = 'open' AND when_type IS NEW.when_type AND when_date IS NEW.when_date AND deadline IS NEW.deadline
        AND NEW.completed_at IS NULL AND NEW.canceled_at IS NULL AND NEW.deleted_at IS NULL;
END;

-- Loggboken: avklarade uppgifter som inte är borttagna.
CREATE TRIGGER view_task_counts_logbook_insert AFTER INSERT ON tasks
    WHEN NEW.completed_at IS NOT NULL AND NEW.deleted_at IS NULL
BEGIN
    UPDATE view_task_counts SET tasks = tasks + 1 WHERE list = 'logbook';
END;

CREATE TRIGGER view_task_counts_logbook_delete AFTER DELETE ON tasks
    WHEN OLD.completed_at IS NOT NULL AND OLD.deleted_at IS NULL
BEGIN
    UPDATE view_task_counts SET tasks = tasks - 1 WHERE list = 'logbook';
END;

CREATE TRIGGER view_task_counts_logbook_update AFTER UPDATE OF completed_at, deleted_at ON tasks
    WHEN (OLD.completed_at IS NOT NULL AND OLD.deleted_at IS NULL) IS NOT (NEW.completed_at IS NOT NULL AND NEW.deleted_at IS NULL)
BEGIN
    UPDATE view_task_counts
        SET tasks = tasks + CASE WHEN NEW.completed_at IS NOT NULL AND NEW.deleted_at IS NULL THEN 1 ELSE -1 END
        WHERE list = 'logbook';
END;


-- Projektens siffror: uppgifter som varken är borttagna eller avbrutna, och
-- av dem de avklarade. Ett projekt utan sådana uppgifter har ingen rad.
CREATE TABLE project_task_counts (
    project_id TEXT PRIMARY KEY,
    tasks      INTEGER NOT NULL,
    done       INTEGER NOT NULL
) WITHOUT ROWID;

INSERT INTO project_task_counts (project_id, tasks, done)
    SELECT project_id, COUNT(*), COUNT(completed_at) FROM tasks
    WHERE project_id IS NOT NULL AND deleted_at IS NULL AND canceled_at IS NULL
    GROUP BY project_id;

CREATE TRIGGER project_task_counts_insert AFTER INSERT ON tasks
    WHEN NEW.project_id IS NOT NULL AND NEW.deleted_at IS NULL AND NEW.canceled_at IS NULL
BEGIN
    INSERT INTO project_task_counts (project_id, tasks, done)
        VALUES (NEW.project_id, 1, NEW.completed_at IS NOT NULL)
        ON CONFLICT (project_id) DO UPDATE SET tasks = tasks + 1, done = done + excluded.done;
END;

CREATE TRIGGER project_task_counts_delete AFTER DELETE ON tasks
    WHEN OLD.project_id IS NOT NULL AND OLD.deleted_at IS NULL AND OLD.canceled_at IS NULL
BEGIN
    UPDATE project_task_counts SET tasks = tasks - 1, done = done - (OLD.completed_at IS NOT NULL)
        WHERE project_id = OLD.project_id;
    DELETE FROM project_task_counts WHERE project_id = OLD.project_id AND tasks = 0;
END;

-- En uppgift som byter projekt, blir räknad eller slutar vara det, eller
-- blir avklarad eller inte, räknas ut under det gamla och in under det nya.
CREATE TRIGGER project_task_counts_update AFTER UPDATE OF project_id, deleted_at, canceled_at, completed_at ON tasks
    WHEN OLD.project_id IS NOT NEW.project_id
      OR (OLD.deleted_at IS NULL) IS NOT (NEW.deleted_at IS NULL)
      OR (OLD.canceled_at IS NULL) IS NOT (NEW.canceled_at IS NULL)
      OR (OLD.completed_at IS NULL) IS NOT (NEW.completed_at IS NULL)
BEGIN
    UPDATE project_task_counts SET tasks = tasks - 1, done = done - (OLD.completed_at IS NOT NULL)
        WHERE project_id = OLD.project_id AND OLD.deleted_at IS NULL AND OLD.canceled_at IS NULL;
    DELETE FROM project_task_counts WHERE project_id = OLD.project_id AND tasks = 0;
    INSERT INTO project_task_counts (project_id, tasks, done)
        SELECT NEW.project_id, 1, NEW.completed_at IS NOT NULL
        WHERE NEW.project_id IS NOT NULL AND NEW.deleted_at IS NULL AND NEW.canceled_at IS NULL
        ON CONFLICT (project_id) DO UPDATE SET tasks = tasks + 1, done = done + excluded.done;
END;


-- Uppgifternas tillstånd per id: ett filter som nämner en tagg räknar
-- taggens uppgifter genom att slå upp var och en här, utan att läsa raden.
CREATE INDEX idx_tasks_tillstand ON tasks (id, deleted_at, completed_at, canceled_at);

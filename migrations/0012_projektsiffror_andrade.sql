-- ============================================================================
-- Vimra, migrering 12: projektsiffror_andrade
-- ============================================================================
--
-- En kolumn och ett index på projektens siffror från migrering 10, och
-- deras utlösare skrivna om; vyernas siffror får ett index som bär antalet i
-- stället för det från migrering 10. Inga data ändras.
--
-- Efter varje ändrad uppgift läste sidopanelen alla projekts siffror på nytt
-- (en rad per projekt), fast bara ett eller två projekt kan ha
-- ändrats. Nu bär varje rad räknaren för uppgifterna (`change_counters`) som
-- den stod när raden senast skrevs, och den som har läst siffrorna vid
-- räknarvärdet N läser bara raderna med `changed >= N` igen. Utlösaren som
-- räknar upp räknaren kan köras före eller efter den som skriver raden, så
-- en rad bär N eller N - 1 för den N:te skrivningen; därav >=.
--
-- En rad vars antal når noll blir kvar med noll, så att den som läser bara
-- de ändrade raderna ser att projektet inte har några uppgifter längre.
--
-- Vyernas siffror (`view_task_counts`) summerades genom indexet från
-- migrering 10 och en uppslagning av raden för varje antal; indexet ersätts
-- av ett som också bär antalet, så att summorna läses ur indexet ensamt.
--
-- Texten är en del av databasens format; ändra aldrig något här, gör en ny
-- migrering.
-- ============================================================================


ALTER TABLE project_task_counts ADD COLUMN changed INTEGER NOT NULL DEFAULT 0;

CREATE INDEX idx_project_task_counts_andrad ON project_task_counts (changed);

DROP TRIGGER project_task_counts_insert;
DROP TRIGGER project_task_counts_delete;
DROP TRIGGER project_task_counts_update;

CREATE TRIGGER project_task_counts_insert AFTER INSERT ON tasks
    WHEN NEW.project_id IS NOT NULL AND NEW.deleted_at IS NULL AND NEW.canceled_at IS NULL
BEGIN
    INSERT INTO project_task_counts (project_id, tasks, done, changed)
        VALUES (NEW.project_id, 1, NEW.completed_at IS NOT NULL,
                (SELECT counter FROM change_counters WHERE name = 'tasks'))
        ON CONFLICT (project_id) DO UPDATE
            SET tasks = tasks + 1, done = done + excluded.done, changed = excluded.changed;
END;

CREATE TRIGGER project_task_counts_delete AFTER DELETE ON tasks
    WHEN OLD.project_id IS NOT NULL AND OLD.deleted_at IS NULL AND OLD.canceled_at IS NULL
BEGIN
    UPDATE project_task_counts
        SET tasks = tasks - 1, done = done - (OLD.completed_at IS NOT NULL),
            changed = (SELECT counter FROM change_counters WHERE name = 'tasks')
        WHERE project_id = OLD.project_id;
END;

-- En uppgift som byter projekt, blir räknad eller slutar vara det, eller
-- blir avklarad eller inte, räknas ut under det gamla och in under det nya.
CREATE TRIGGER project_task_counts_update AFTER UPDATE OF project_id, deleted_at, canceled_at, completed_at ON tasks
    WHEN OLD.project_id IS NOT NEW.project_id
      OR (OLD.deleted_at IS NULL) IS NOT (NEW.deleted_at IS NULL)
      OR (OLD.canceled_at IS NULL) IS NOT (NEW.canceled_at IS NULL)
      OR (OLD.completed_at IS NULL) IS NOT (NEW.completed_at IS NULL)
BEGIN
    UPDATE project_task_counts
        SET tasks = tasks - 1, done = done - (OLD.completed_at IS NOT NULL),
            changed = (SELECT counter FROM change_counters WHERE name = 'tasks')
        WHERE project_id = OLD.project_id AND OLD.deleted_at IS NULL AND OLD.canceled_at IS NULL;
    INSERT INTO project_task_counts (project_id, tasks, done, changed)
        SELECT NEW.project_id, 1, NEW.completed_at IS NOT NULL,
               (SELECT counter FROM change_counters WHERE name = 'tasks')
        WHERE NEW.project_id IS NOT NULL AND NEW.deleted_at IS NULL AND NEW.canceled_at IS NULL
        ON CONFLICT (project_id) DO UPDATE
            SET tasks = tasks + 1, done = done + excluded.done, changed = excluded.changed;
END;

CREATE INDEX idx_view_task_counts_hela ON view_task_counts (list, when_type, when_date, deadline, tasks);

DROP INDEX idx_view_task_counts;

-- ============================================================================
-- Vimra, migrering 7: index
-- ============================================================================
--
-- Bara index: ingen tabell och ingen kolumn ändras, och inga data.
--
-- Två slags index läggs till. Det första slaget gäller uppslag som läste hela
-- tabeller. När en uppgift tas bort för gott letar SQLite efter rader som
-- fortfarande pekar på den (upprepningar, checklistpunkter, kommentarer), och
-- det sökandet kan bara använda ett index på hela kolumnen: för upprepningar
-- fanns inget, och de partiella indexen från migrering 1 för checklistor och
-- kommentarer (bara rader som inte är borttagna) duger inte. Hit hör också
-- ändringskön, där ändringsloggen letar efter ett fälts rader, och uppslaget
-- av en uppgift på dess Planner-id.
--
-- Det andra slaget gäller vyernas listor. Varje lista sorteras på sin egen
-- ordning (sorteringsnyckeln, datumet eller tiden, sist id), och de index som
-- fanns gav raderna i ordning bara fram till id, eller inte alls; resten
-- sorterades i ett tillfälligt träd varje gång listan lästes. Indexen nedan
-- ger raderna i listans hela ordning, så ingen lista behöver sorteras.
--
-- Texten är en del av databasens format; ändra aldrig något här, gör en ny
-- migrering.
-- ============================================================================


-- Främmande nycklar, hela kolumnen.
CREATE INDEX idx_tasks_upprepning ON tasks (repeat_parent_id);
CREATE INDEX idx_checklist_uppgift_alla ON checklist_items (task_id);
CREATE INDEX idx_comments_uppgift_alla ON comments (task_id);

-- Ändringskön per fält, och uppgiften bakom en Planner-uppgift.
CREATE INDEX idx_change_queue_falt ON change_queue (entity_type, entity_id, field);
CREATE INDEX idx_tasks_planner ON tasks (planner_task_id);

-- Inkorg, Idag, När som helst och Någon gång: öppna uppgifter av en sort i
-- sorteringsnyckelns ordning. Datumet står sist, så att Idag kan välja bort
-- det som ligger längre fram utan att läsa själva raden.
CREATE INDEX idx_tasks_vy_ordning ON tasks (when_type, sort_index, id, when_date)
    WHERE completed_at IS NULL AND deleted_at IS NULL;

-- Kommande: planerade uppgifter efter datum, sedan sorteringsnyckel.
CREATE INDEX idx_tasks_kommande ON tasks (when_type, when_date, sort_index, id)
    WHERE completed_at IS NULL AND deleted_at IS NULL;

-- Loggboken: senast avklarade först.
CREATE INDEX idx_tasks_loggbok_ordning ON tasks (completed_at DESC, id)
    WHERE completed_at IS NOT NULL AND deleted_at IS NULL;

-- Papperskorgen: senast borttagna först, sedan namn. Uppgifternas index bär
-- också projektet, så att papperskorgen kan räkna ett projekts uppgifter som
-- togs bort med det utan att läsa uppgifterna.
CREATE INDEX idx_tasks_papperskorg ON tasks (deleted_at DESC, title, id, project_id)
    WHERE deleted_at IS NOT NULL;
CREATE INDEX idx_projects_papperskorg ON projects (deleted_at DESC, name, id)
    WHERE deleted_at IS NOT NULL;
CREATE INDEX idx_areas_papperskorg ON areas (deleted_at DESC, name, id)
    WHERE deleted_at IS NOT NULL;

-- ============================================================================
-- Vimra, migrering 11: filtersiffror
-- ============================================================================
--
-- Bara index: ingen tabell och ingen kolumn ändras, och inga data. Ett index
-- från migrering 9 ersätts av ett som också bär titeln.
--
-- Sidopanelens projektsiffror och de sparade filtrens siffror drar ifrån de
-- dolda uppgifterna (utan titel och skapade på en annan enhet). De letades
-- upp i indexet över uppgifter utan titel från migrering 9, men det bär inte
-- titeln, bara villkoret att den är tom; SQLite läste därför varje sådan
-- uppgifts rad för att pröva titeln. Med titeln i indexet svarar det ensamt.
--
-- Texten är en del av databasens format; ändra aldrig något här, gör en ny
-- migrering.
-- ============================================================================


-- Uppgifter utan titel i alla tillstånd, med projekt, id och titel.
CREATE INDEX idx_tasks_namnlosa_hela ON tasks (project_id, deleted_at, canceled_at, completed_at, id, title)
    WHERE title = '';

DROP INDEX idx_tasks_namnlosa_alla;

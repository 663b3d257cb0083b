-- ============================================================================
-- Vimra, migrering 4: bilagor_fran_planner
-- ============================================================================
--
-- Bilagor som kommer från Planner, och en utkorg för länkar som ska lyftas
-- bort från Planner-uppgifter.
--
-- En bilaga i Planner är en länk (en referens i uppgiftens detaljer), inte en
-- fil. Den pekar nästan alltid in i gruppens dokumentbibliotek, men den kan
-- peka på en webbsida. Sådana referenser hämtas: en referens som pekar på en
-- verklig fil slås upp via Graphs /shares/{url}/driveItem och blir en bilaga
-- som alla andra, med drive, objekt-id och nedladdning till det lokala
-- bilagelagret. När uppslagningen misslyckas (adressen är en webbsida, eller
-- en fil som användaren inte når) blir den en länkbilaga: samma slags rad
-- utan drive_id och item_id, som öppnar webbläsaren när man klickar på den.
--
-- Migreringen ändrar inga data: bilagor som redan finns får 'local'. Texten
-- är en del av databasens format; ändra aldrig något här, gör en ny migrering.
-- ============================================================================


-- origin säger vem som lade dit bilagan. Den finns för borttagningens skull,
-- som utan den vore farlig åt två håll.
--
-- Att ta bort en bilaga som det här programmet laddat upp tar bort filen i
-- molnet; att ta bort en som kom från Planner får inte göra det: filen är inte
-- programmets, den kan ha legat i biblioteket förut och vara länkad från annat
-- håll, så bara länken tas bort, precis som Planners eget gränssnitt gör.
--
-- Åt andra hållet tar Planner-hämtningen bort de rader vars länk försvunnit i
-- Planner. Utan att veta vilka rader som kom därifrån skulle den städningen
-- kunna ta bort en privat bilaga på en Planner-uppgift i en roster-plan, en fil
-- i användarens egen OneDrive som aldrig hade någon länk att förlora.
ALTER TABLE attachments ADD COLUMN origin TEXT NOT NULL DEFAULT 'local'
    CHECK (origin IN ('local', 'planner'));

-- Utkorgen för länkar att lyfta bort från Planner-uppgifter. Den är syskon
-- till cloud_deletions och en egen tabell: den andra ber om att en fil tas
-- bort och är nycklad på drive och objekt; den här ber om att en länk tas bort
-- från en uppgift och har varken drive eller objekt när referensen pekar på
-- något som inte är en fil. Båda i en tabell skulle kräva tomma strängar i en
-- unik nyckel, och därmed en krock så snart två länkbilagor togs bort.
--
-- Tabellen är lokal och loggas aldrig, av samma skäl som cloud_deletions:
-- enheten där användaren agerade äger städningen.
--
-- id:              slumpad UUID.
-- planner_task_id: Planner-uppgiften som bär länken.
-- url:             referensens adress.
-- filename:        namnet som visas, bara för felmeddelanden.
-- queued_at:       när raden köades.
CREATE TABLE planner_reference_removals (
    id              TEXT PRIMARY KEY,
    planner_task_id TEXT NOT NULL,
    url             TEXT NOT NULL,
    filename        TEXT,
    queued_at       TEXT NOT NULL
);

-- En andra rad för samma uppgift och adress vägras; köläggningen ignorerar
-- konflikten.
CREATE UNIQUE INDEX idx_reference_removals_lank ON planner_reference_removals (planner_task_id, url);

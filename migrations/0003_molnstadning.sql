-- ============================================================================
-- Vimra, migrering 3: molnstadning
-- ============================================================================
--
-- En utkorg för filer som ska tas bort ur molnet.
--
-- Utkorgen behövs eftersom raden och filen dör i olika ordning. Att ta bort en
-- bilaga med dess ta bort-knapp är att ta bort filen i OneDrive eller
-- SharePoint direkt; att tömma papperskorgen är att ta bort filerna för det som
-- låg där då och inte förr. I båda fallen försvinner raden i attachments
-- (mjukt i det första fallet, för gott i det andra) och med den drive_id och
-- item_id, det enda som säger vilken fil som avses.
--
-- Att anropa Graph mitt i borttagningen vore fel av två skäl: en borttagning
-- får inte misslyckas för att nätverket ligger nere, och en tömd papperskorg
-- får inte lämna hälften av sina filer kvar för att det femte svaret uteblev.
-- Därför köas en rad per fil, och synkmotorn tömmer listan med samma nya
-- försök som allt annat mot Graph.
--
-- Tabellen är lokal och följer aldrig med i ändringsloggen: enheten där
-- användaren agerade äger städningen. Synkroniserad skulle varje enhet försöka
-- ta bort samma fil, och alla utom den första skulle få 404 för en fil de
-- trodde att de städade bort. Att bilagan är borta får de andra enheterna veta
-- genom ändringsloggen ändå.
--
-- Migreringen ändrar inga data. Texten är en del av databasens format; ändra
-- aldrig något här, gör en ny migrering.
-- ============================================================================


-- id:             slumpad UUID.
-- drive_id:       filens drive-id i Graph.
-- item_id:        filens objekt-id i Graph.
-- planner_task_id: Planner-uppgiften vars länk till filen måste tas bort
--                 först (annars pekar uppgiften på en fil som inte längre
--                 finns); NULL för allt privat, det vill säga allt som aldrig
--                 låg i en delad plan.
-- web_url:        filens webbadress, den länk som tas bort från
--                 Planner-uppgiften.
-- filename:       filens namn, bara för felmeddelanden: ett filnamn begriper
--                 användaren, ett objekt-id gör hen inte.
-- queued_at:      när raden köades.
CREATE TABLE cloud_deletions (
    id              TEXT PRIMARY KEY,
    drive_id        TEXT NOT NULL,
    item_id         TEXT NOT NULL,
    planner_task_id TEXT,
    web_url         TEXT,
    filename        TEXT,
    queued_at       TEXT NOT NULL
);

-- Samma fil kan köas två gånger (en bilaga tas bort, sedan töms papperskorgen,
-- och synkmotorn hann inte köra emellan). Den andra raden skulle bara bli ett
-- 404 att svälja, och det är billigare att vägra den än att hantera den;
-- köläggningen infogar därför med konflikten ignorerad.
CREATE UNIQUE INDEX idx_cloud_deletions_objekt ON cloud_deletions (drive_id, item_id);

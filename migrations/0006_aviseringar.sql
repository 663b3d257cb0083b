-- ============================================================================
-- Vimra, migrering 6: aviseringar
-- ============================================================================
--
-- Aviseringar: det som hänt med användarens saker utan att användaren gjort
-- det.
--
-- En Planner-uppgift kan försvinna av skäl som användaren inte orsakat: någon
-- annan tar bort den, eller lyfter bort användarens tilldelning. En sådan
-- uppgift brukade hamna i papperskorgen, vilket var ett löfte som programmet
-- inte kunde hålla: att återställa kan inte återskapa något i Planner, så
-- knappen gav en lokal spökrad som nästa synkronisering kastade bort igen. Nu
-- tas raden bort, och det som försvann säger till som en avisering i stället.
--
-- Aviseringar synkroniseras genom ändringsloggen, till skillnad från loggen i
-- migrering 5: loggen beskriver den här datorns dag, en avisering beskriver
-- användarens data, och ett läst-märke som inte följde med mellan enheterna
-- skulle betyda att samma lista måste tömmas på varje enhet.
--
-- Migreringen ändrar inga data. Texten är en del av databasens format; ändra
-- aldrig något här, gör en ny migrering.
-- ============================================================================


-- id: härlett, inte slumpat. Två enheter upptäcker samma borttagning var för
-- sig, och med slumpade id skulle det bli två rader om samma sak, en per
-- dator. Beräknat ur händelsen med samma funktion överallt blir det samma rad,
-- och read_at är ett fält som alla enheter skriver till samma ställe. Datumet
-- ingår i nyckeln: utan det skulle samma slags händelse på samma objekt ett
-- halvår senare få samma id, och den andra skulle förbli tyst eftersom raden
-- redan är läst. Priset är att två enheter som upptäcker samma sak på var sin
-- sida om midnatt gör två rader; en dubblett är kosmetisk, en svald signal är
-- ett förlorat besked.
--
-- kind: vad som hände, som ett ord koden känner igen ("planner_borttagen",
-- "planner_omtilldelad", "planner_konflikt"). Fri text utan CHECK, så att en
-- ny sort inte behöver en migrering.
--
-- title, body: rubrik och text, utskrivna när aviseringen skapas. En avisering
-- bär sin färdiga text i stället för att räkna fram den när den visas,
-- eftersom det den handlar om oftast inte längre finns: en uppgift som tagits
-- bort i Planner går inte att slå upp för sitt namn.
--
-- occurred_at: när händelsen inträffade, inte när raden skrevs (de skiljer
-- sig när en enhet varit avstängd: den upptäcker på tisdagen att något
-- försvann på söndagen).
--
-- read_at: när användaren läste den; NULL = oläst, vilket är det som klockans
-- räknare räknar.
--
-- ref_type, ref_id: vad aviseringen handlar om. En lös referens utan
-- främmande nyckel, eftersom raden nästan alltid pekar på något som inte
-- längre finns, vilket är själva skälet till att den finns; en främmande
-- nyckel skulle göra den omöjlig att spara.
CREATE TABLE notifications (
    id          TEXT PRIMARY KEY,
    kind        TEXT NOT NULL,
    title       TEXT NOT NULL,
    body        TEXT NOT NULL DEFAULT '',
    occurred_at TEXT NOT NULL,
    read_at     TEXT,
    ref_type    TEXT,
    ref_id      TEXT,
    created_at  TEXT NOT NULL,
    updated_at  TEXT NOT NULL
);

-- Två frågor ställs till tabellen. Listan i tidsordning:
CREATE INDEX idx_notifications_tid ON notifications (occurred_at DESC);

-- och antalet olästa för klockans räknare. Partiellt och därför litet: bara
-- de olästa, normalt en handfull, medan tabellen växer.
CREATE INDEX idx_notifications_olasta ON notifications (occurred_at DESC)
    WHERE read_at IS NULL;

-- ============================================================================
-- Vimra, migrering 8: raknare
-- ============================================================================
--
-- Bara index: ingen tabell och ingen kolumn ändras, och inga data.
--
-- Sidopanelens siffror (antalet uppgifter i varje vy och förfallomärkena)
-- räknades i en enda genomgång av hela uppgiftstabellen, med ett dussin
-- villkor prövade mot varje rad. Med de två indexen nedan räknas varje siffra
-- ur ett index, utan att någon uppgift läses.
--
-- Det första indexet bär varje kolumn som vyernas villkor prövar, utom titeln.
-- Villkoret "when_type IN (...)" släpper igenom varje uppgift (kolumnens egen
-- kontroll tillåter bara de fyra sorterna), men det gör indexet användbart
-- bara för den sats som skriver ut just det villkoret, alltså räknesatsen.
-- Vyernas listor ska läsa sina egna index, som ger raderna i listans ordning;
-- fick planeraren välja det här indexet för en lista skulle den sortera
-- listan varje gång.
--
-- Det andra indexet håller bara öppna uppgifter utan titel. En sådan uppgift
-- som en annan enhet skapade syns inte förrän den har fått en titel, och det
-- avgörs av ändringsloggens klockor; räknesatsen drar de dolda ifrån det som
-- det första indexet räknade, och behöver då bara titta på de få uppgifter
-- som saknar titel.
--
-- Texten är en del av databasens format; ändra aldrig något här, gör en ny
-- migrering.
-- ============================================================================


-- Öppna uppgifter per sort med sitt förfallodatum och datum, och loggbokens
-- avklarade uppgifter.
CREATE INDEX idx_tasks_raknare ON tasks (completed_at, when_type, deadline, when_date, canceled_at, deleted_at)
    WHERE deleted_at IS NULL AND when_type IN ('inbox', 'scheduled', 'anytime', 'someday');

-- Öppna uppgifter utan titel, med id:t som klockorna slås upp på.
CREATE INDEX idx_tasks_namnlosa ON tasks (when_type, deadline, when_date, id, title, completed_at, canceled_at, deleted_at)
    WHERE title = '' AND completed_at IS NULL AND canceled_at IS NULL AND deleted_at IS NULL;

-- ============================================================================
-- Vimra, migrering 2: planner_kommentarer
-- ============================================================================
--
-- Kopplar kommentarerna till inläggen i Planner-uppgiftens chatt.
--
-- Planner håller uppgiftskommentarer som en chatt ("Task chat" i dess
-- gränssnitt) med ett eget Graph-API under /beta/planner/tasks/{id}/messages.
-- Kommentarerna knyts till den chatten och inte till konversationstrådarna i
-- gruppens brevlåda (som nås via uppgiftens conversationThreadId): trådvägen
-- kräver Group.ReadWrite.All med administratörens medgivande, kan varken
-- redigera eller ta bort ett inlägg, finns inte för planer utan grupp, och
-- uppgifter som använder chatten har inget conversationThreadId alls.
--
-- Migreringen ändrar inga data: rader som redan finns får kolumnernas
-- standardvärden.
--
-- Som alla migreringar är texten en del av databasens format: dess SHA-384-
-- summa sparas i databasen, och en ändrad byte gör att databasen vägrar att
-- öppnas. Ändra aldrig något här; gör en ny migrering.
-- ============================================================================


-- planner_post_id: inläggets id i Planners chatt. Satt betyder att inlägget
-- ligger i Planner. Det tjänar två syften.
--
-- Dubblettkontroll: chatten läses hel varje gång, eftersom det inte går att
-- fråga efter bara det nya, så det som redan finns här måste kännas igen, och
-- id:t är den enda stabila nyckel ett inlägg har.
--
-- Riktning: ett inlägg med id har varit i Planner och skickas aldrig dit igen,
-- vad planner_dirty än säger. En skrivning till chatten svarar 201 med
-- meddelandet, så id:t är känt direkt: det finns inget läge där ett inlägg är
-- skickat men okänt, och ingen matchning på text behövs.
ALTER TABLE comments ADD COLUMN planner_post_id TEXT;

-- planner_dirty: inlägget skrevs här och har ännu inte skickats till chatten.
-- Den är lokal på samma sätt som uppgiftens planner_dirty och följer aldrig
-- med i ändringsloggen, eftersom den svarar på om just den här enheten har
-- något oskickat: en synkroniserad flagga skulle få varje enhet att posta
-- samma kommentar, ett inlägg i chatten per dator som användaren äger.
--
-- Den sätts när en kommentar skapas, och bara då. Kommentarer som fanns före
-- den här migreringen får 0 och skickas aldrig: de skrevs när tråden var
-- programmets egen, och att posta gamla anteckningar i ett delat rum vid en
-- uppdatering vore en läcka.
ALTER TABLE comments ADD COLUMN planner_dirty INTEGER NOT NULL DEFAULT 0;

-- Kön av oskickade inlägg. Partiellt: raderna som inte väntar på något är
-- överlägset flest och behöver inte finnas i indexet.
CREATE INDEX idx_comments_planner_dirty ON comments (planner_dirty)
    WHERE planner_dirty = 1;

-- Besvarar under en hämtning frågan om ett inlägg redan finns här.
CREATE INDEX idx_comments_planner_post ON comments (planner_post_id)
    WHERE planner_post_id IS NOT NULL;

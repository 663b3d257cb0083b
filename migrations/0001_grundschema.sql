-- ============================================================================
-- Vimra, migrering 1: grundschema
-- ============================================================================
--
-- Den här filen skapar kärnan i den lokala databasen: tretton tabeller och
-- deras sexton index. Den är hela schemat från de fyra första utvecklings-
-- stegen, sammanslagna till en enda migrering före den första utgåvan.
--
-- Filen är en del av databasens format. Programmet räknar en SHA-384-summa
-- över filens exakta byte (kommentarer och CRLF-radslut inräknade) och sparar
-- den i databasen när migreringen körs. En databas där summan inte längre
-- stämmer vägrar att öppnas. Ändra därför aldrig en rad här, inte ens ett
-- radslut: en ändring av schemat är alltid en ny migrering med nästa nummer,
-- som läggs sist i listan.
--
-- Genomgående regler för alla tabeller:
--
-- * Datum lagras som text i ISO-form. SQLite har ingen datumtyp; ISO-texter
--   sorteras rätt som vanliga strängar ("2026-01-03" < "2026-08-10"), går att
--   jämföra med < och > och är läsbara när man tittar in i databasen. Rena
--   datum skrivs "ÅÅÅÅ-MM-DD"; tidsstämplar "ÅÅÅÅ-MM-DDTHH:MM:SSZ" i UTC utan
--   bråkdelar av sekunder. Kolumner som slutar på _date, och deadline, håller
--   rena datum; kolumner som slutar på _at håller tidsstämplar. Enda undantaget
--   är completed_at för en uppgift från Planner eller To Do, som behåller
--   tjänstens egen form.
--
-- * Ordning lagras som text, inte som heltal: sort_index håller en nyckel för
--   bråkindexering ("a0", "a0V", "a1"). En flytt rör då bara den flyttade
--   raden, och två enheter kan flytta saker offline utan att krocka. Varje
--   tabell med en ordning som användaren ser har sort_index TEXT NOT NULL;
--   kommentarer har ingen, de ordnas efter tid.
--
-- * Borttagning är mjuk: deleted_at sätts och raden ligger kvar, syns i
--   papperskorgen och kan återställas tills papperskorgen töms. Varje läsning
--   av levande data frågar efter deleted_at IS NULL.
--
-- * Id är text: en UUID med gemener och bindestreck, slumpad för rader som
--   användaren skapar och härledd för rader som flera enheter upptäcker var för
--   sig. Kolumnen är deklarerad utan NOT NULL, så som den alltid har varit;
--   varje skrivare anger ändå ett värde.
--
-- * Synkroniserade tabeller har created_at och updated_at. updated_at är
--   tiden för radens senaste lokala ändring och följer aldrig med i
--   ändringsloggen.
--
-- * Flaggor är INTEGER NOT NULL med 0 eller 1.
--
-- * Fritext som får vara tom är TEXT NOT NULL DEFAULT '', aldrig NULL.
--
-- * Lokala kolumner (planner_dirty, planner_etag, todo_completed, cache_path,
--   cache_state) och lokala tabeller (settings, change_queue, field_clock)
--   följer aldrig med i ändringsloggen.
--
-- * En CHECK-regel går inte att ta bort i SQLite: att vidga en av värdelistorna
--   nedan betyder att tabellen byggs om i en ny migrering. Kolumner vars värden
--   väntas växa har därför ingen CHECK.
--
-- Främmande nycklar kontrolleras: varje anslutning öppnas med foreign_keys på.
-- Ingen referens har ON DELETE eller ON UPDATE, så alla beter sig som NO
-- ACTION och prövas i slutet av varje sats. En hård borttagning tar därför
-- bort barnen före föräldrarna. Mjuk borttagning rör aldrig en referens, så
-- en levande uppgift får peka på ett mjukt borttaget projekt.
--
-- Här finns inga triggrar och inga vyer; varje regel som inte är en
-- kolumnregel bor i sidans skrivoperationer.
-- ============================================================================


-- ----------------------------------------------------------------------------
-- Områden: den översta nivån i användarens struktur.
-- ----------------------------------------------------------------------------
-- Namnet sparas utan sin inledande emoji; emojin står i en egen kolumn så att
-- sortering och sökning går på själva namnet. archived_at finns för formatets
-- skull; inget i programmet sätter den, men ett arkiverat område hålls utanför
-- områdeslistan.
CREATE TABLE areas (
    id          TEXT PRIMARY KEY,
    name        TEXT NOT NULL,
    emoji       TEXT,
    notes       TEXT NOT NULL DEFAULT '',
    sort_index  TEXT NOT NULL,
    archived_at TEXT,
    deleted_at  TEXT,
    created_at  TEXT NOT NULL,
    updated_at  TEXT NOT NULL
);


-- ----------------------------------------------------------------------------
-- Projekt.
-- ----------------------------------------------------------------------------
-- Ett projekt planeras som en uppgift men har ingen inkorg: det skapas i ett
-- område och är därmed sorterat i samma stund som det finns. Därför tillåter
-- CHECK-regeln inte 'inbox', och standardvärdet är 'anytime'.
--
-- is_shared bestäms när projektet skapas och ändras aldrig; projekt som det
-- här programmet skapar får 0, och filterspråket läser kolumnen.
-- planner_plan_id och m365_group_id är reserverade för delade projekt; inget
-- läser eller sätter dem ännu. canceled_at räknas som stängt vid läsning men
-- sätts inte av något.
CREATE TABLE projects (
    id              TEXT PRIMARY KEY,
    area_id         TEXT REFERENCES areas(id),
    name            TEXT NOT NULL,
    emoji           TEXT,
    notes           TEXT NOT NULL DEFAULT '',
    sort_index      TEXT NOT NULL,
    when_type       TEXT NOT NULL DEFAULT 'anytime'
                    CHECK (when_type IN ('scheduled', 'anytime', 'someday')),
    when_date       TEXT,
    deadline        TEXT,
    is_shared       INTEGER NOT NULL DEFAULT 0,
    planner_plan_id TEXT,
    m365_group_id   TEXT,
    completed_at    TEXT,
    canceled_at     TEXT,
    deleted_at      TEXT,
    created_at      TEXT NOT NULL,
    updated_at      TEXT NOT NULL
);


-- ----------------------------------------------------------------------------
-- Rubriker: avsnitt inuti ett projekt.
-- ----------------------------------------------------------------------------
-- En rubrik har egna anteckningar, vilket räcker för delprojekt utan verklig
-- nästling. collapsed är om rubriken är hopfälld i projektvyn; den
-- synkroniseras som vilket fält som helst, så att vyn ser likadan ut på alla
-- enheter. planner_bucket_id är reserverad för en Planner-hink.
CREATE TABLE headings (
    id                TEXT PRIMARY KEY,
    project_id        TEXT NOT NULL REFERENCES projects(id),
    name              TEXT NOT NULL,
    notes             TEXT NOT NULL DEFAULT '',
    sort_index        TEXT NOT NULL,
    collapsed         INTEGER NOT NULL DEFAULT 0,
    planner_bucket_id TEXT,
    deleted_at        TEXT,
    created_at        TEXT NOT NULL,
    updated_at        TEXT NOT NULL
);


-- ----------------------------------------------------------------------------
-- Uppgifter.
-- ----------------------------------------------------------------------------
-- En uppgift planeras längs två oberoende axlar. when_type med when_date är
-- användarens plan; deadline är ett faktum. Idag och Kommande är frågor över
-- de här kolumnerna, inte tillstånd hos raden.
--
-- 'inbox' betyder osorterad och är därför standardvärdet: allt som kommer in
-- utan att någon sagt när (en ny uppgift, en tilldelning från Planner, ett
-- flaggat mejl) börjar där. 'anytime' betyder just det, med eller utan hem.
-- Regeln att en uppgift som får ett hem lämnar inkorgen bor på ett enda ställe
-- i sidans kod och ingenstans i schemat.
--
-- En uppgift vars project_id, heading_id och area_id alla är NULL har inget hem.
--
-- repeat_rule är en upprepningsregel som JSON; repeat_parent_id pekar på den
-- uppgift vars avslut gav den här förekomsten.
--
-- source_type, source_url och source_label länkar tillbaka till ursprunget
-- (ett mejl, ett Teams-inlägg, en webbsida). source_type är fri text.
--
-- origin säger varifrån raden kom. planner_dirty finns för att ett misslyckat
-- skrivförsök mot Planner inte ska vara tyst: utan flaggan stannar ändringen
-- lokalt, etaggen är oförändrad, nästa hämtning lämnar raden i fred och
-- ändringen kommer aldrig fram. Flaggan ger något att försöka igen med och
-- något att räkna.
--
-- todo_task_id behövs för att markera uppgiften klar i To Do, vilket i sin tur
-- tar bort mejlets flagga i Outlook. Dubbletter av flaggade mejl känns igen på
-- todo_external_id (mejlets Exchange-id) och inte på To Do-uppgiftens id: när
-- en flagga tas bort och sätts igen skapar To Do en ny uppgift för samma mejl.
--
-- todo_completed är det tillstånd som den här enheten senast lyckades skriva
-- till To Do. Klar och inte klar är två tillstånd, inte en händelse: om det
-- finns något att skicka avgörs genom att jämföra det här tillståndet med
-- deras, så ett avslut som användaren ångrar kan flagga mejlet igen.
--
-- assignee_oid läses av filterspråket men sätts inte av något ännu, och
-- canceled_at gör en uppgift stängd men sätts inte heller.
CREATE TABLE tasks (
    id               TEXT PRIMARY KEY,
    project_id       TEXT REFERENCES projects(id),
    heading_id       TEXT REFERENCES headings(id),
    area_id          TEXT REFERENCES areas(id),
    title            TEXT NOT NULL DEFAULT '',
    notes            TEXT NOT NULL DEFAULT '',
    when_type        TEXT NOT NULL DEFAULT 'inbox'
                     CHECK (when_type IN ('inbox', 'scheduled', 'anytime', 'someday')),
    when_date        TEXT,
    deadline         TEXT,
    sort_index       TEXT NOT NULL,
    assignee_oid     TEXT,
    repeat_rule      TEXT,
    repeat_parent_id TEXT REFERENCES tasks(id),
    source_type      TEXT,
    source_url       TEXT,
    source_label     TEXT,
    origin           TEXT NOT NULL DEFAULT 'local'
                     CHECK (origin IN ('local', 'planner', 'todo')),
    planner_task_id  TEXT,
    planner_etag     TEXT,
    planner_dirty    INTEGER NOT NULL DEFAULT 0,
    todo_task_id     TEXT,
    todo_external_id TEXT,
    todo_completed   INTEGER NOT NULL DEFAULT 0,
    completed_at     TEXT,
    canceled_at      TEXT,
    deleted_at       TEXT,
    created_at       TEXT NOT NULL,
    updated_at       TEXT NOT NULL
);

-- Uppgifternas index följer de fasta vyerna, som är programmets tyngsta
-- frågor; varje vys fråga är skriven i sitt index form. De partiella
-- villkoren håller indexen små: avslutade och borttagna rader behöver inte
-- finnas i dem, eftersom vyerna aldrig frågar efter dem.

-- Idag, Kommande, När som helst och Någon gång: planeringen.
CREATE INDEX idx_tasks_when ON tasks (when_type, when_date)
    WHERE completed_at IS NULL AND deleted_at IS NULL;

-- Deadlines som ännu gäller.
CREATE INDEX idx_tasks_deadline ON tasks (deadline)
    WHERE deadline IS NOT NULL AND completed_at IS NULL AND deleted_at IS NULL;

-- Ett projekts uppgifter i sin ordning.
CREATE INDEX idx_tasks_projekt ON tasks (project_id, sort_index)
    WHERE deleted_at IS NULL;

-- En rubriks uppgifter i sin ordning.
CREATE INDEX idx_tasks_rubrik ON tasks (heading_id, sort_index)
    WHERE deleted_at IS NULL;

-- Inkorgen.
CREATE INDEX idx_tasks_inkorg ON tasks (sort_index)
    WHERE when_type = 'inbox' AND completed_at IS NULL AND deleted_at IS NULL;

-- Loggboken: det senast avslutade först.
CREATE INDEX idx_tasks_loggbok ON tasks (completed_at DESC)
    WHERE completed_at IS NOT NULL AND deleted_at IS NULL;

-- Dubblettkontrollen för flaggade mejl.
CREATE INDEX idx_tasks_todo_external ON tasks (todo_external_id)
    WHERE todo_external_id IS NOT NULL;

-- Kön av ändringar som ännu inte skrivits till Planner.
CREATE INDEX idx_tasks_planner_dirty ON tasks (planner_dirty)
    WHERE planner_dirty = 1;


-- ----------------------------------------------------------------------------
-- Checklistor: bara en titel och en bock, utan egna metadata.
-- ----------------------------------------------------------------------------
-- Planners checklista är en karta nycklad på punktens id, och skrivningar går
-- mot hela kartan: en post satt till null tas bort, en ny nyckel läggs till.
-- planner_item_id behåller den nyckeln, och det är den som säger vilken lokal
-- punkt som är vilken av deras. Utan den skulle varje synkronisering behöva
-- ta bort allt och lägga till det igen, vilket tappar bockar och ordning och
-- ser ut som om någon annan ändrat allt.
CREATE TABLE checklist_items (
    id              TEXT PRIMARY KEY,
    task_id         TEXT NOT NULL REFERENCES tasks(id),
    title           TEXT NOT NULL DEFAULT '',
    done_at         TEXT,
    sort_index      TEXT NOT NULL,
    planner_item_id TEXT,
    deleted_at      TEXT,
    created_at      TEXT NOT NULL,
    updated_at      TEXT NOT NULL
);

CREATE INDEX idx_checklist_uppgift ON checklist_items (task_id, sort_index)
    WHERE deleted_at IS NULL;


-- ----------------------------------------------------------------------------
-- Kommentarer: daterade, signerade inlägg på en uppgift.
-- ----------------------------------------------------------------------------
-- Anteckningar är uppgiftens nuvarande tillstånd och skrivs om fritt utan
-- avsändare; en kommentar är händelseförloppet: vad som sades och gjordes, av
-- vem och när. Kommentarer hör bara till uppgifter. Projekt har sina
-- anteckningar; att ge dem en tråd vore att bygga om tabellen och inte att
-- lägga till en kolumn, eftersom en CHECK-regel inte går att ta bort.
--
-- Avsändaren kopieras in på raden i stället för att slås upp i ett
-- användarregister som programmet inte har. Namnet ska visas utan nätverk, ett
-- namn som ändras i katalogen får inte ändra vad en logg säger, och en kollega
-- som lämnat organisationen har ändå skrivit det hen skrev. Båda kolumnerna får
-- vara NULL, eftersom ett importerat inlägg saknar avsändare.
--
-- written_at är innehåll: den visas och bestämmer ordningen. created_at sätts
-- på en mottagande enhet från ändringens tid och får aldrig styra vad
-- användaren läser. En redigering sätter edited_at; ett inlägg som kan ändras
-- i tysthet är ingen logg. Vid lika written_at avgör id, så att alla enheter
-- läser inläggen i samma ordning.
CREATE TABLE comments (
    id          TEXT PRIMARY KEY,
    task_id     TEXT NOT NULL REFERENCES tasks(id),
    body        TEXT NOT NULL DEFAULT '',
    author_oid  TEXT,
    author_name TEXT,
    written_at  TEXT NOT NULL,
    edited_at   TEXT,
    deleted_at  TEXT,
    created_at  TEXT NOT NULL,
    updated_at  TEXT NOT NULL
);

CREATE INDEX idx_comments_uppgift ON comments (task_id, written_at, id)
    WHERE deleted_at IS NULL;


-- ----------------------------------------------------------------------------
-- Taggar: ett gemensamt ordförråd utan användarkolumn.
-- ----------------------------------------------------------------------------
-- color är ett namn ur paletten ("lila"), aldrig en färgkod: då kan ljust och
-- mörkt tema ha var sin nyans utan att något lagrat värde skrivs om. Ett namn
-- som inte finns i paletten ritas som "grå".
--
-- favorite är 0 som standard, till skillnad från filtrens 1: ett filter skapas
-- för att nås ofta, medan en tagg ofta uppstår i förbigående när användaren
-- skriver en tagg i en uppgift. En sidopanel som fyllde sig själv varje gång
-- någon hittade på en tagg vore ingen lista över favoriter.
CREATE TABLE tags (
    id         TEXT PRIMARY KEY,
    name       TEXT NOT NULL,
    color      TEXT,
    sort_index TEXT NOT NULL,
    favorite   INTEGER NOT NULL DEFAULT 0,
    deleted_at TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);

-- Ett namn är unikt bland levande taggar; när en tagg tagits bort kan namnet
-- användas igen. Jämförelsen är exakt, så namn som bara skiljer sig i
-- skiftläge krockar inte här (sidans egen uppslagning bortser från skiftläge).
CREATE UNIQUE INDEX idx_tags_namn ON tags (name)
    WHERE deleted_at IS NULL;

-- Favoriterna läses vid varje omritning av sidopanelen; indexet håller bara dem.
CREATE INDEX idx_tags_favorit ON tags (sort_index)
    WHERE favorite = 1 AND deleted_at IS NULL;


-- ----------------------------------------------------------------------------
-- Vilka taggar en uppgift bär.
-- ----------------------------------------------------------------------------
-- Primärnyckeln täcker vägen från uppgift till taggar och idx_task_tags_tagg
-- vägen från tagg till uppgifter; ett tredje index behövs inte. Tabellen har
-- inga tidsstämplar och ingen mjuk borttagning: en koppling finns eller inte.
-- Raderna loggas inte som rader; en uppgifts taggar reser som ett pseudofält
-- hos uppgiften.
CREATE TABLE task_tags (
    task_id TEXT NOT NULL REFERENCES tasks(id),
    tag_id  TEXT NOT NULL REFERENCES tags(id),
    PRIMARY KEY (task_id, tag_id)
);

CREATE INDEX idx_task_tags_tagg ON task_tags (tag_id);


-- ----------------------------------------------------------------------------
-- Bilagor: polymorfa, samma kod tjänar uppgifter, projekt, rubriker och
-- kommentarer.
-- ----------------------------------------------------------------------------
-- Filen själv bor i OneDrive eller SharePoint, aldrig hos produktens egen
-- tjänst; lokalt cachas den. Filer är också lokala först: de skrivs lokalt och
-- laddas upp efteråt.
--
-- attachable_id har ingen främmande nyckel, eftersom den pekar in i en av fyra
-- tabeller som attachable_type väljer.
--
-- storage är NULL så länge det inte finns någon kopia i molnet (NULL klarar
-- CHECK-regeln). drive_id, item_id och web_url pekar ut molnkopian.
--
-- cache_path och cache_state är lokala: 'pending_upload' = ännu inte i molnet,
-- 'synced' = i molnet, 'not_downloaded' = i molnet men ännu inte i det lokala
-- bilagelagret. created_by_oid är reserverad.
CREATE TABLE attachments (
    id              TEXT PRIMARY KEY,
    attachable_type TEXT NOT NULL
                    CHECK (attachable_type IN ('task', 'project', 'heading', 'comment')),
    attachable_id   TEXT NOT NULL,
    filename        TEXT NOT NULL,
    mime_type       TEXT,
    byte_size       INTEGER NOT NULL DEFAULT 0,
    sha256          TEXT,
    storage         TEXT CHECK (storage IN ('onedrive', 'sharepoint')),
    drive_id        TEXT,
    item_id         TEXT,
    web_url         TEXT,
    cache_path      TEXT,
    cache_state     TEXT NOT NULL DEFAULT 'pending_upload'
                    CHECK (cache_state IN ('pending_upload', 'synced', 'not_downloaded')),
    created_by_oid  TEXT,
    sort_index      TEXT NOT NULL,
    deleted_at      TEXT,
    created_at      TEXT NOT NULL,
    updated_at      TEXT NOT NULL
);

-- En ägares bilagor i sin ordning.
CREATE INDEX idx_attachments_agare ON attachments (attachable_type, attachable_id, sort_index)
    WHERE deleted_at IS NULL;

-- Kön av filer som väntar på uppladdning.
CREATE INDEX idx_attachments_ko ON attachments (cache_state)
    WHERE cache_state = 'pending_upload' AND deleted_at IS NULL;


-- ----------------------------------------------------------------------------
-- Sparade filter.
-- ----------------------------------------------------------------------------
-- query är filtrets text i filterspråket. Ett filter skapas för att nås ofta,
-- så det hamnar bland favoriterna från början.
CREATE TABLE filters (
    id         TEXT PRIMARY KEY,
    name       TEXT NOT NULL,
    color      TEXT,
    query      TEXT NOT NULL,
    favorite   INTEGER NOT NULL DEFAULT 1,
    sort_index TEXT NOT NULL,
    deleted_at TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);

CREATE INDEX idx_filters_favorit ON filters (sort_index)
    WHERE favorite = 1 AND deleted_at IS NULL;


-- ----------------------------------------------------------------------------
-- Inställningar: nyckel och värde per enhet.
-- ----------------------------------------------------------------------------
-- Nycklarna är punktade ("ui.farglage"), så att en ny inställning aldrig
-- behöver en ny kolumn. Ett värde är alltid text; en saknad rad betyder att
-- nyckeln inte är satt. Tabellen är lokal och loggas aldrig.
CREATE TABLE settings (
    key        TEXT PRIMARY KEY,
    value      TEXT NOT NULL,
    updated_at TEXT NOT NULL
);


-- ----------------------------------------------------------------------------
-- Ändringskön: en rad för varje fält som ändrats lokalt, tills servern
-- kvitterat den.
-- ----------------------------------------------------------------------------
-- Ändringen sparas i samma stund som den görs; nätverket är något som händer
-- efteråt. Det är en kö och ingen logg: servern har historiken, så enheten
-- håller bara det som ännu inte skickats, och rader tas bort när de kvitteras
-- i stället för att märkas som skickade.
--
-- Ordningen inom enheten är seq, aldrig tiden: tre ändringar av ett fält kan
-- falla inom samma millisekund, och då säger en tidsstämpel ingenting om
-- vilken som kom sist. AUTOINCREMENT gör att ett nummer aldrig återanvänds,
-- inte ens sedan kön tömts. Mellan enheter avgör occurred_at.
--
-- change_id är enhetens id för ändringen; servern tar bort dubbletter på den,
-- så en uppladdning som skickas igen efter ett förlorat svar känns igen.
--
-- value är det nya värdet som text i kolumnens egen SQLite-form; NULL betyder
-- att fältet tömdes.
CREATE TABLE change_queue (
    seq         INTEGER PRIMARY KEY AUTOINCREMENT,
    change_id   TEXT NOT NULL UNIQUE,
    entity_type TEXT NOT NULL,
    entity_id   TEXT NOT NULL,
    field       TEXT NOT NULL,
    value       TEXT,
    occurred_at TEXT NOT NULL
);


-- ----------------------------------------------------------------------------
-- Fältklockor: när varje fält senast fick ett värde, och från vilken enhet.
-- ----------------------------------------------------------------------------
-- En rad per fält som någonsin ändrats, lokalt eller från ändringsloggen.
-- Kön kan inte tjäna som klocka: dess rad är borta när servern kvitterat den,
-- långt innan en annan enhets ändring av samma fält kan komma tillbaka, och
-- utan klockan skulle enheterna inte mötas, eftersom var och en hoppar över
-- sina egna rader och därmed tillämpar olika delar av loggen.
--
-- occurred_at har exakt formen ÅÅÅÅ-MM-DDTHH:MM:SSZ och jämförs som text, så
-- varje tid normaliseras innan den sparas. device_id avgör när två enheter
-- skrev samma sekund; vilken enhet som vinner spelar ingen roll, att alla
-- räknar fram samma vinnare gör det.
--
-- Tabellen växer utan gräns och städas aldrig: en borttagen rad är ett fält
-- vars historia glömts, och nästa inkommande ändring av fältet skulle vinna
-- hur gammal den än är. Nyckeln är hela radens identitet, så tabellen saknar
-- rowid.
CREATE TABLE field_clock (
    entity_type TEXT NOT NULL,
    entity_id   TEXT NOT NULL,
    field       TEXT NOT NULL,
    occurred_at TEXT NOT NULL,
    device_id   TEXT NOT NULL,
    PRIMARY KEY (entity_type, entity_id, field)
) WITHOUT ROWID;

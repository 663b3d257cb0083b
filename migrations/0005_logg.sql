-- ============================================================================
-- Vimra, migrering 5: logg
-- ============================================================================
--
-- Programmets egen logg.
--
-- Synkmotorn har fem källor som fallerar oberoende av varandra (backend-
-- tjänsten, Planner, de flaggade mejlen, bilagorna och kommentarstrådarna),
-- och det enda spåret av vad som hänt brukade vara ett meddelande i
-- sidopanelen som nästa körning ersatte. Tabellen är enkel: en rad per
-- händelse, utan struktur att hålla i takt med något annat; det som gör den
-- användbar är att den skrivs från tillräckligt många ställen.
--
-- Den är lokal och följer aldrig med i ändringsloggen: raderna beskriver den
-- här datorns dag (att den inte nådde Graph klockan nio, att den hämtade fyra
-- uppgifter), vilket inte är något att berätta för en annan dator.
--
-- Migreringen ändrar inga data. Texten är en del av databasens format; ändra
-- aldrig något här, gör en ny migrering.
-- ============================================================================


-- seq: loggens ordning. Ett löpnummer och inte en UUID: ordningen är hela
-- poängen med en logg, och flera händelser inom samma millisekund är fullt
-- möjliga när ett svep skriver sina rader. AUTOINCREMENT betyder dessutom att
-- ett nummer aldrig återanvänds efter en gallring, så en rad man läst kan inte
-- byta betydelse.
--
-- at: tidsstämpel i UTC, samma form som överallt i databasen; sorteras som
-- text.
--
-- level: tre nivåer och inte fem, eftersom skillnaden mellan debug och trace
-- är en fråga ingen kan besvara när raden skrivs. 'info' är det som hände
-- enligt plan, 'warn' något som fungerade men inte enligt plan, 'error' något
-- som inte blev av.
--
-- area: vilken del av programmet som talar ("synk", "planner", "mail",
-- "bilagor", "backend", "inloggning", "app" med flera). Fri text utan CHECK, så
-- att en ny del av programmet inte behöver en migrering för att få tala.
--
-- message: händelsen i ord.
--
-- data: JSON när det finns något strukturerat att bära (en rapports räknare,
-- ett HTTP-svar), annars NULL. Läses av människor, inte av kod, så formen är
-- fri.
--
-- Tabellen har inget eget index: läsningen sker alltid nyast först efter seq
-- med en gräns, vilket primärnyckeln bär, och filtren på nivå och område går
-- över några tusen rader, mindre arbete än att hålla ett index aktuellt vid
-- varje skrivning.
CREATE TABLE app_log (
    seq     INTEGER PRIMARY KEY AUTOINCREMENT,
    at      TEXT NOT NULL,
    level   TEXT NOT NULL CHECK (level IN ('info', 'warn', 'error')),
    area    TEXT NOT NULL,
    message TEXT NOT NULL,
    data    TEXT
);

// The application's own release notes: every version it has had, newest
// first, built into the page. The about view shows them all; after an update
// the main window shows the ones the user has not seen yet.

export interface ReleaseNote {
  /** Major, minor and patch joined by full stops; matched as whole text only. */
  version: string;
  /** The release date, "YYYY-MM-DD". */
  datum: string;
  nytt?: readonly string[];
  rättat?: readonly string[];
  underYtan?: readonly string[];
}

export const RELEASE_NOTES: readonly ReleaseNote[] = [
  {
    version: "2.0.0",
    datum: "2026-08-16",
    nytt: [
      "Uppgiften går att lägga direkt i en sektion. I projektväljaren lägger ett klick på projektet uppgiften i dess allmänna del som förut, medan pilen längst till höger fäller ut projektets sektioner. Chippet visar «Projekt / Sektion», så det syns var uppgiften hamnade utan att väljaren behöver öppnas igen.",
      "Projektet går att skriva i uppgiftens titel: «Byta blandare @Huset/Köket imorgon» blir en uppgift som heter Byta blandare, ligger i Husets kök och är daterad till imorgon. Skriv @ så visas projekten och deras sektioner, och välj det du menar.",
      "En tagg eller ett projekt gäller när du valt det i listan som fälls ut medan du skriver. Bara skrivet är det text som vilken annan som helst, så en felskrivning lämnar orden i fred i stället för att lägga en tagg du inte bad om. Listan söker över mellanslag, alltså hittar «#väntar på» taggen «Väntar på annan» — och namn med mellanrum fungerar därför utan krångel, både när de finns och när du skapar dem på plats. Tecknen är väcksignaler: listan kommer när du skriver # eller @, och svarar du inte på den — Escape, eller bara skriver vidare — lägger den sig tills du skriver tecknet igen.",
      "Taggar skrivs numera med # i stället för @, som fått betyda projekt. Uppslaget fälls ut på bägge tecknen, och ett nummer som «#42» blir inte längre en tagg. Samma byte gäller filterspråket: där betyder @Projekt, @@Område och #tagg det tecknen säger, och dina sparade filter har skrivits om åt dig.",
      "Vimra finns som Debianpaket för hela datorn och som arkiv som du installerar i din egen hemkatalog. Arkivet är signerat av Värdekora AB, och Vimra installerar en ny version först när signaturen stämmer — så den kommer från oss och har inte ändrats på vägen. Debianpaketet uppdateras av systemets pakethanterare, som andra program på datorn.",
    ],
    rättat: [
      "Menyerna för projekt och taggar klipps inte längre av i snabbinmatningens panel. Fönstret gjordes högre en gång när menyn öppnades, men listan hämtas ur databasen och kom ett ögonblick senare — så fönstret behöll höjden på en tom meny medan innehållet rann över kanten.",
    ],
    underYtan: [
      "Uppdatera dina andra datorer också. En dator som kör en äldre Vimra förstår inte de omskrivna filtren och säger att taggen eller projektet inte finns — den visar ett fel, inte fel uppgifter, och det försvinner när den uppdaterats.",
      "Vimra står i programmenyn med snabbvalen «Ny uppgift i Inkorgen» och «Ny uppgift idag». Kommer Vimra inte tillbaka av sig själv efter uppdateringen, öppna den från programmenyn så är det över.",
    ],
  },
  {
    version: "1.5.0",
    datum: "2026-08-15",
    nytt: [
      "Områdena i sidofältet går att flytta om. Ta tag i områdesnamnet och dra det dit det ska ligga — projekten inuti följer med och behåller sin inbördes ordning. Förut låg områdena i den ordning de råkade skapas, så det man arbetar i varje dag kunde hamna längst ner medan något gammalt låg överst.",
    ],
  },
  {
    version: "1.4.0",
    datum: "2026-08-15",
    nytt: [
      "Ett meddelande i Teams blir en uppgift. Högerklicka på det — i en chatt, ett kanalinlägg eller en kommentar — och välj «Skicka till Vimra». Det hamnar i Inkorgen med texten som anteckning och en länk tillbaka till tråden, så att du kommer till samtalet igen med ett klick. Korta uppdrag kommer ofta den vägen och scrollar bort; nu gör de inte det. Tillägget måste läggas till i Teams av en administratör innan det syns.",
    ],
  },
  {
    version: "1.3.0",
    datum: "2026-08-15",
    nytt: [
      "Flaggade mail från tiden före du kopplade på Vimra går att hämta in i efterhand. Vimra lämnar dem utanför från början, annars hade år av gamla flaggor landat i Inkorgen första gången — men de som fortfarande är oavklarade listas nu under Inställningar, med en knapp som läser in dem.",
    ],
  },
  {
    version: "1.2.0",
    datum: "2026-08-15",
    nytt: [
      "Högerklick på en uppgift öppnar en meny där den ligger. Där finns Idag, Imorgon, Nästa vecka och ett eget datum, vilket projekt uppgiften hör till, dess taggar, och Ta bort — samma val som i kortet, utan att kortet behöver öppnas. Att skjuta fem uppgifter till imorgon var fem öppningar och fem stängningar.",
    ],
    rättat: [
      "Högerklick någon annanstans i Vimra visar inte längre webbläsarens meny med «Ladda om» och «Gå bakåt». I fält du skriver i finns klipp och klistra kvar.",
    ],
  },
  {
    version: "1.1.0",
    datum: "2026-08-14",
    nytt: [
      "En uppgift måste ha ett namn. Stänger du ett nytt kort utan titel men med något skrivet i det frågar Vimra om du vill tillbaka till titeln eller kasta uppgiften — i stället för att lägga en namnlös rad i Papperskorgen.",
      "En uppgift utan namn syns inte hos dina andra datorer och skickas inte dit. Förut kunde en tom rad dyka upp som «Utan titel» i samma vy du arbetade i, medan någon skrev titeln på en annan maskin.",
    ],
    rättat: [
      "På macOS tar ett klick på Vimra i docken fram fönstret igen. Stängde man det med krysset låg appen kvar utan väg tillbaka annat än genom menyraden.",
      "Linjen under kontoraden i sidofältet går hela vägen ut, som den nedanför.",
      "En avtilldelning märks även när en kollega står kvar på uppgiften.",
      "Felsökningsvyn säger vilken server appen faktiskt talar med.",
    ],
    underYtan: [
      "Vimra går att bygga som en testinstans vid sidan av den installerade appen, med egen databas och egen inloggning.",
    ],
  },
  {
    version: "1.0.0",
    datum: "2026-08-13",
    nytt: [
      "Första versionen.",
    ],
  },
];

/** The entry of exactly `version`, or null. */
export function findRelease(version: string): ReleaseNote | null {
  return RELEASE_NOTES.find((note) => note.version === version) ?? null;
}

/**
 * The entries that are news to someone who last saw `seen` and now runs
 * `running`, newest first. Only places in the list count: versions are never
 * compared as numbers. Nothing when nothing was seen, when the running
 * version is not listed, or when the seen one is the running one or listed
 * above it; the running entry alone when the seen one is not listed.
 */
export function releasesBetween(seen: string | null, running: string): ReleaseNote[] {
  if (seen === null) return [];
  const c = RELEASE_NOTES.findIndex((note) => note.version === running);
  if (c < 0) return [];
  const s = RELEASE_NOTES.findIndex((note) => note.version === seen);
  if (s < 0) return [RELEASE_NOTES[c]!];
  if (s <= c) return [];
  return RELEASE_NOTES.slice(c, s);
}

/** The sections of an entry that have texts, in the order they are shown. */
export function releaseSections(note: ReleaseNote): { rubrik: string; texter: readonly string[] }[] {
  const sections: [string, readonly string[] | undefined][] = [
    ["Nytt", note.nytt],
    ["Rättat", note.rättat],
    ["Under ytan", note.underYtan],
  ];
  return sections
    .filter((entry): entry is [string, readonly string[]] => (entry[1]?.length ?? 0) > 0)
    .map(([rubrik, texter]) => ({ rubrik, texter }));
}

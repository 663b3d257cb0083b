// The application log's vocabulary: the areas, and every entry the system
// writes with its level, message and the keys of its data. Writers take their
// texts from here so that the log view and anyone reading an exported log see
// the same words everywhere.

import type { LogLevel } from "../data/types";

/** The areas in use, in the order the log view offers them as its filter. */
export const LOG_AREAS = [
  "app",
  "inloggning",
  "synk",
  "backend",
  "planner",
  "mail",
  "bilagor",
  "installningar",
  "uppdatering",
] as const;

export type LogArea = (typeof LOG_AREAS)[number];

/**
 * The log record of an untitled task (the task summary), keys in this order.
 * Entries about discarded or kept untitled tasks put it after their own key.
 */
export const UNTITLED_SUMMARY_KEYS = [
  "id",
  "ursprung",
  "när",
  "projekt",
  "skapad",
  "skapad_av",
  "i_papperskorgen",
  "avbockad",
  "anteckning",
  "checklista",
  "inlägg",
  "bilagor",
  "taggar",
  "planner",
  "todo",
] as const;

/**
 * What an entry carries as data: the keys of its data object, "text" for a
 * single text (an error text), or null for no data at all.
 */
export type LogDataShape = readonly string[] | "text" | null;

export interface LogEvent {
  area: LogArea;
  level: LogLevel;
  /** The message; a function for the two that name a version. */
  message: string | ((version: string) => string);
  data: LogDataShape;
}

/** Every entry the system writes. */
export const LOG_EVENTS = {
  // Page start-up and housekeeping.
  vimraStartar: { area: "app", level: "info", message: "Vimra startar", data: ["plattform", "enhet"] },
  filterOmskrivna: {
    area: "app",
    level: "info",
    message: "Sparade filter skrevs om till de nya prefixtecknen",
    data: ["ändrade"],
  },
  filterEjOmskrivna: { area: "app", level: "error", message: "Kunde inte skriva om sparade filter", data: ["fel"] },
  installningarOlasta: {
    area: "app",
    level: "error",
    message: "Starten kunde inte läsa sina inställningar",
    data: ["fel"],
  },
  tomUppgiftKastad: {
    area: "app",
    level: "info",
    message: "Tom uppgift utan titel kastades",
    data: ["varifrån", ...UNTITLED_SUMMARY_KEYS],
  },
  uppgiftMedInnehallKvar: {
    area: "app",
    level: "warn",
    message: "Uppgift utan titel har innehåll och kastades inte",
    data: ["varifrån", ...UNTITLED_SUMMARY_KEYS],
  },
  namnlosKastadPaBegaran: {
    area: "app",
    level: "info",
    message: "Namnlös uppgift kastades på begäran",
    // Or only "id" when no untitled row was found.
    data: ["varifrån", ...UNTITLED_SUMMARY_KEYS],
  },
  tommaStadadesVidStart: {
    area: "app",
    level: "info",
    message: "Tomma uppgifter utan titel städades bort vid start",
    data: ["antal", "ider"],
  },
  uppgiftUtanTitelKvar: {
    area: "app",
    level: "warn",
    message: "Uppgift utan titel lämnades kvar",
    data: ["skäl", ...UNTITLED_SUMMARY_KEYS],
  },

  // Sign-in.
  inloggad: { area: "inloggning", level: "info", message: "Inloggad", data: ["namn", "epost"] },
  inloggningMisslyckad: {
    area: "inloggning",
    level: "error",
    message: "Inloggningen gick inte igenom",
    data: ["fel"],
  },
  utloggad: { area: "inloggning", level: "info", message: "Utloggad", data: null },

  // Updates.
  testinstansUtanUppdateringar: {
    area: "uppdatering",
    level: "info",
    message: "Testinstansen letar inte efter uppdateringar",
    data: null,
  },
  versionFinns: {
    area: "uppdatering",
    level: "info",
    message: (version: string) => `Version ${version} finns att hämta`,
    data: null,
  },
  ingenNyareVersion: { area: "uppdatering", level: "info", message: "Ingen nyare version finns", data: null },
  uppdateringsfragaMisslyckad: {
    area: "uppdatering",
    level: "warn",
    message: "Kunde inte fråga efter uppdateringar",
    data: ["fel"],
  },
  installerarVersion: {
    area: "uppdatering",
    level: "info",
    message: (version: string) => `Installerar version ${version}`,
    data: null,
  },
  koEjSkickadForeOmstart: {
    area: "uppdatering",
    level: "warn",
    message: "Kön gick inte att skicka före omstarten",
    data: ["fel"],
  },
  uppdateringMisslyckad: {
    area: "uppdatering",
    level: "error",
    message: "Uppdateringen gick inte att installera",
    data: ["fel"],
  },

  // Synchronisation.
  svepAnvandaren: { area: "synk", level: "info", message: "Svep: begärt av användaren", data: null },
  svepIntervallet: { area: "synk", level: "info", message: "Svep: intervallet", data: null },
  svepFokus: { area: "synk", level: "info", message: "Svep: fönstret fick fokus", data: null },
  startsynkenBorjar: { area: "synk", level: "info", message: "Startsynken börjar", data: null },
  startsynkenKlar: { area: "synk", level: "info", message: "Startsynken klar", data: null },
  byggerOmDatabasen: { area: "synk", level: "info", message: "Bygger om den lokala databasen", data: null },
  databasenTom: {
    area: "synk",
    level: "info",
    message: "Databasen är tom — synken bygger upp den igen",
    data: null,
  },

  // Our backend service.
  ansluten: { area: "backend", level: "info", message: "Ansluten", data: ["som", "loggens_version"] },
  vemOklart: { area: "backend", level: "warn", message: "Kunde inte fråga vem vi är anslutna som", data: "text" },
  synkMotApi: {
    area: "backend",
    level: "info",
    message: "Synk mot vårt API",
    data: [
      "skickade",
      "dubbletter",
      "väntar_kvar",
      "version",
      "hämtade",
      "applicerade",
      "skapade",
      "borttagna",
      "sammanslagna",
      "äldre_än_våra",
      "okända",
      "markör",
      "fångade",
      "nya_ur_fångst",
    ],
  },
  synkenKlagade: { area: "backend", level: "warn", message: "Synken klagade", data: "text" },

  // Planner.
  plannerSkrivningMisslyckad: {
    area: "planner",
    level: "error",
    message: "Skrivningen till Planner gick inte fram",
    data: ["fel"],
  },
  plannerHamtning: {
    area: "planner",
    level: "info",
    message: "Hämtning från Planner",
    data: [
      "nya",
      "uppdaterade",
      "borttagna_tilldelningar",
      "oförändrade",
      "skickade",
      "konflikter",
      "kommentarer_in",
      "kommentarer_ut",
      "kommentarer_ändrade",
    ],
  },
  plannerKlagade: { area: "planner", level: "warn", message: "Planner klagade", data: "text" },

  // Flagged mails.
  flaggadeMail: {
    area: "mail",
    level: "info",
    message: "Flaggade mail",
    data: [
      "inlästa",
      "speglade_till_outlook",
      "avflaggade",
      "avbockade_i_outlook",
      "äldre_lämnade",
      "vattenmärke_satt",
    ],
  },
  mailhamtningenKlagade: { area: "mail", level: "warn", message: "Mailhämtningen klagade", data: "text" },

  // Attachments.
  bilagekonTomdes: {
    area: "bilagor",
    level: "info",
    message: "Bilagekön tömdes",
    data: ["uppladdade", "markerade_som_fjärran", "borttagna_i_molnet", "inlägg_omskrivna_med_länk"],
  },
  bilagekonKlagade: { area: "bilagor", level: "warn", message: "Bilagekön klagade", data: "text" },

  // Settings.
  genvagEjRegistrerad: {
    area: "installningar",
    level: "warn",
    message: "Genvägen för snabbinmatningen gick inte att registrera",
    data: ["genväg", "fel"],
  },
} as const satisfies Record<string, LogEvent>;

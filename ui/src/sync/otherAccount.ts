// What the sync status says while another account than the one whose data
// these are is signed in; kept apart from the engine, whose code the main
// window fetches only after its first picture. The window's notice adds what
// the user can do (views/main/otherAccount).

/** The sync status while the local data belong to another account than the one signed in. */
export const OTHER_ACCOUNT_TEXT = "Den lokala datan tillhör ett annat konto än det som är inloggat. Ingenting synkas.";

// What the main window says while another account than the one whose data
// these are is signed in; kept apart from the engine, whose code the window
// fetches only after its first picture.

/** The text shown when the local data belong to another account than the one signed in. */
export const OTHER_ACCOUNT_TEXT =
  "Den lokala datan tillhör ett annat konto än det som är inloggat. Ingenting synkas. " +
  "Bygg om databasen för att börja om med det här kontot.";

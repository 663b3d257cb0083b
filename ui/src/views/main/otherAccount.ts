// The main window's notice while the local data belong to another account
// than the one signed in: what the sync status says, and what the user can
// do about it. The rebuild that starts over with this account refuses while
// anything of the former account has not left the machine, and only that
// account can send it; so the notice then leads there first.

import { inSentence } from "../../data/text/isolate";
import { OTHER_ACCOUNT_TEXT } from "./sync";

export interface OtherAccountState {
  /** Whether changes of the former account still wait to be sent. */
  unsent: boolean;
  /** The former account's name as kept here; "" when none was kept. */
  namn: string;
}

export interface OtherAccountNotice {
  text: string;
  /** The notice's button: the rebuild in the about view, or signing out. */
  action: "bygg-om" | "logga-ut";
  label: string;
}

export function otherAccountNotice({ unsent, namn }: OtherAccountState): OtherAccountNotice {
  if (!unsent) {
    return {
      text: `${OTHER_ACCOUNT_TEXT} Bygg om databasen för att börja om med det här kontot.`,
      action: "bygg-om",
      label: "Bygg om databasen",
    };
  }
  const name = namn.trim();
  const owner = name === "" ? "Det kontot" : `Det kontot (${inSentence(name)})`;
  const signIn = name === "" ? "logga in med det kontot" : `logga in som ${inSentence(name)}`;
  return {
    text:
      `${OTHER_ACCOUNT_TEXT} ${owner} har ändringar som inte har skickats än, så databasen kan inte byggas om. ` +
      `Logga ut och ${signIn}, så skickas de. Logga sedan in med det här kontot igen och bygg om databasen.`,
    action: "logga-ut",
    label: "Logga ut",
  };
}

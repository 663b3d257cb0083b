// The settings' section "Flaggade mail": mails flagged in Outlook before the
// account was connected, which the sync leaves alone, offered for a one-time
// import into the inbox. Hidden when there are none or they cannot be
// listed.

import { useCallback, useEffect, useState } from "react";
import { inSentence } from "../../data/text/isolate";
import { localDateOf, relativeDayLabel } from "../../store/dates";
import { todayLocal } from "../../store/db";
import { errorText } from "../../sync/exchange";
import { type FlaggedMail, importFlaggedMails, listOlderFlaggedMails } from "../../sync/flaggedMail";
import { Icon } from "../../ui/icons/Icon";
import { ErrorLine } from "../../ui/controls/ErrorLine";
import { SettingsRow, SettingsSection } from "./SettingsRow";

export interface OlderMailSettingProps {
  /** Told when mails were imported, so the main window shows the new tasks. */
  onChanged?: () => void;
}

const listOrNone = () => listOlderFlaggedMails().catch((): FlaggedMail[] => []);

export function OlderMailSetting({ onChanged }: OlderMailSettingProps) {
  const [mails, setMails] = useState<FlaggedMail[]>([]);
  const [running, setRunning] = useState(false);
  const [fel, setFel] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    void listOrNone().then((found) => live && setMails(found));
    return () => {
      live = false;
    };
  }, []);

  const importAll = useCallback(async () => {
    setFel(null);
    setRunning(true);
    try {
      const report = await importFlaggedMails(mails);
      setMails(await listOrNone());
      // The import's own text names the mail whole; drawn, it is cut and isolated.
      if (report.errors.length > 0) setFel(inSentence(report.errors[0]!));
      if (report.imported > 0) onChanged?.();
    } catch (error) {
      setFel(errorText(error));
    } finally {
      setRunning(false);
    }
  }, [mails, onChanged]);

  if (mails.length === 0 && fel === null) return null;
  const today = todayLocal();
  return (
    <SettingsSection id="installningar-mail" rubrik="Flaggade mail">
      <SettingsRow
        etikett="Äldre flaggade mail"
        förklaring="Vimra tar in mail du flaggar från och med att kontot kopplades på. De här flaggades innan dess och är fortfarande oavklarade. Läser du in dem hamnar de i Inkorgen."
      >
        {mails.length > 0 ? (
          <button type="button" className="button quiet" disabled={running} onClick={() => void importAll()}>
            <Icon name="import" />
            {running ? "Läser in…" : mails.length === 1 ? "Läs in" : "Läs in alla"}
          </button>
        ) : null}
      </SettingsRow>
      <ul className="older-mail-list">
        {mails.map((mail) => (
          <li key={mail.todoTaskId}>
            <span className="older-mail-title">{mail.title}</span>{" "}
            {localDateOf(mail.flagged) !== "" ? (
              <span className="dim">{relativeDayLabel(localDateOf(mail.flagged), today)}</span>
            ) : null}
          </li>
        ))}
      </ul>
      <ErrorLine text={fel} />
    </SettingsSection>
  );
}

// The screen "Om Vimra": which version runs, the update pane (the only place
// an update is installed), the release history, and the troubleshooting
// panel with its facts and the database rebuild.

import { useState } from "react";
import { useConfirm } from "../../ui/confirm/useConfirm";
import { CopyButton } from "../../ui/controls/CopyButton";
import { Switch } from "../../ui/controls/Switch";
import { Icon } from "../../ui/icons/Icon";
import { formatDiagnostics } from "../diagnostics";
import { findRelease, RELEASE_NOTES } from "../releaseNotes";
import { ReleaseSections } from "./ReleaseSections";
import { useAppVersion, useTroubleshooting, useUpdatePane, type SetError } from "./useAbout";
import { SettingsRow as Row, SettingsSection as Section } from "../view/SettingsRow";
import { ErrorLine } from "../../ui/controls/ErrorLine";
import { shownText } from "../../ui/text";

function VersionInfo() {
  const version = useAppVersion();
  const release = version === null ? null : findRelease(version);
  return (
    <section className="settings-group about-version">
      <Row
        etikett={`Version ${version ?? "…"}`}
        förklaring={release ? `Släppt ${release.datum}.` : "Det här bygget står inte i historiken nedan."}
      />
    </section>
  );
}

function UpdateSettings({ setFel }: { setFel: SetError }) {
  const pane = useUpdatePane(setFel);
  if (pane.testInstance) {
    return (
      <Section id="om-uppdateringar" rubrik="Uppdateringar">
        <Row
          etikett="Testinstansen uppdaterar sig inte"
          förklaring="Det här bygget står vid sidan av den installerade appen och byts ut för hand. Den riktiga Vimra hämtar sina uppdateringar själv."
        />
      </Section>
    );
  }
  if (pane.noChecks !== null) {
    return (
      <Section id="om-uppdateringar" rubrik="Uppdateringar">
        <Row etikett="Vimra letar inte efter uppdateringar" förklaring={pane.noChecks} />
      </Section>
    );
  }
  const { offer } = pane;
  let status = "Frågar servern direkt, oavsett om automatiken är påslagen eller inte.";
  if (offer === null) status = "Ingen nyare version finns.";
  else if (offer) status = `Version ${offer.version} finns att hämta.`;
  return (
    <Section id="om-uppdateringar" rubrik="Uppdateringar">
      <Row
        etikett="Håll Vimra uppdaterad"
        förklaring="Appen frågar efter nya versioner var sjätte timme och säger till när det finns en. Ingenting installeras utan att du trycker."
      >
        <Switch
          på={pane.automatic ?? true}
          inaktiv={pane.automatic === null}
          namn="Håll Vimra uppdaterad"
          onÄndra={pane.toggle}
        />
      </Row>
      <Row etikett="Leta nu" förklaring={<span role="status">{status}</span>}>
        {offer ? (
          <button type="button" className="button primary" disabled={pane.installing} onClick={() => void pane.install()}>
            {pane.installing ? "Installerar…" : "Installera och starta om"}
          </button>
        ) : (
          <button type="button" className="button quiet" disabled={pane.checking} onClick={() => void pane.checkNow()}>
            <Icon name="sync" />
            {pane.checking ? "Letar…" : "Leta nu"}
          </button>
        )}
      </Row>
    </Section>
  );
}

function VersionHistory() {
  const [open, setOpen] = useState<ReadonlySet<string>>(() => new Set([RELEASE_NOTES[0]!.version]));
  const toggle = (version: string) =>
    setOpen((was) => {
      const next = new Set(was);
      if (next.has(version)) next.delete(version);
      else next.add(version);
      return next;
    });
  return (
    <Section id="om-historik" rubrik="Versionshistorik">
      <div className="version-history">
        {RELEASE_NOTES.map((note) => {
          const isOpen = open.has(note.version);
          return (
            <div key={note.version} className="version-entry">
              <button type="button" className="version-header" aria-expanded={isOpen} onClick={() => toggle(note.version)}>
                <Icon name={isOpen ? "chevronDown" : "chevronRight"} />
                <span className="version-number">{note.version}</span>
                <span className="dim">{note.datum}</span>
              </button>
              {isOpen ? (
                <div className="version-body">
                  <ReleaseSections note={note} />
                </div>
              ) : null}
            </div>
          );
        })}
      </div>
    </Section>
  );
}

const REBUILD_QUESTION = {
  titel: "Bygg om databasen?",
  text: "Allt som ligger lokalt tas bort och hämtas ner igen från servern, Planner och de flaggade mailen. Ändringar som ännu inte skickats skickas först — går det inte lämnas databasen orörd. Det tar en stund.",
  bekräfta: "Bygg om",
  farlig: true,
};

function TroubleshootingPanel({ setFel, onChanged }: { setFel: SetError; onChanged: () => void }) {
  const panel = useTroubleshooting(setFel, onChanged);
  const { bekräfta, dialog } = useConfirm();
  const askRebuild = async () => {
    if (await bekräfta(REBUILD_QUESTION)) await panel.rebuild();
  };
  return (
    <Section id="om-felsokning" rubrik="Felsökning">
      <dl className="diagnostics-list">
        {(panel.rows ?? []).map((row) => (
          <div key={row.etikett} className="diagnostics-row">
            <dt className="dim">{row.etikett}</dt>
            <dd className={row.teknisk ? "technical" : undefined}>
              {row.namn !== undefined && row.värde.startsWith(row.namn) ? (
                <>
                  <bdi>{shownText(row.namn)}</bdi>
                  {row.värde.slice(row.namn.length)}
                </>
              ) : (
                row.värde
              )}
            </dd>
          </div>
        ))}
      </dl>
      <div className="diagnostics-buttons">
        <button type="button" className="button quiet" onClick={panel.readAgain}>
          <Icon name="sync" />
          Läs om
        </button>
        <CopyButton text={() => formatDiagnostics(panel.rows ?? [])} inaktiv={panel.rows === null} tyst />
      </div>
      {panel.backendConfigured === false ? (
        <Row
          etikett="Bygg om databasen"
          förklaring="Synken mot Vimra egen server är inte uppsatt på den här datorn. Utan den finns det ingenting att bygga upp databasen ur igen."
        />
      ) : (
        <Row
          etikett="Bygg om databasen"
          förklaring="Tömmer allt som ligger lokalt och hämtar ner det på nytt. Att ta till när något ser fel ut och ingen förklaring finns."
        >
          <button
            type="button"
            className="button primary danger"
            disabled={panel.rebuilding || panel.backendConfigured === null}
            onClick={() => void askRebuild()}
          >
            {panel.rebuilding ? "Bygger om…" : "Bygg om"}
          </button>
        </Row>
      )}
      {dialog}
    </Section>
  );
}

export default function AboutView({ onChanged }: { onChanged: () => void }) {
  const [fel, setFel] = useState<string | null>(null);
  return (
    <section className="settings-view about-view">
      <h1 className="view-title">
        <Icon name="about" />
        Om Vimra
      </h1>
      <ErrorLine text={fel} />
      <VersionInfo />
      <UpdateSettings setFel={setFel} />
      <VersionHistory />
      <TroubleshootingPanel setFel={setFel} onChanged={onChanged} />
    </section>
  );
}

// The screen "Logg": the application log, newest first, narrowed by level and
// area, to read again, copy, prune and empty.

import type { LogLevel } from "../../data/types";
import { useConfirm } from "../../ui/confirm/useConfirm";
import { CopyButton } from "../../ui/controls/CopyButton";
import { SegmentedControl } from "../../ui/controls/SegmentedControl";
import { Icon } from "../../ui/icons/Icon";
import { tipProps } from "../../ui/tooltip/tips";
import { LEVEL_CHOICES, LOG_AREAS, logCopyText, logRows } from "./logText";
import { useLogView } from "./useLogView";

export function LogView() {
  const log = useLogView();
  const { bekräfta, dialog } = useConfirm();
  const rows = logRows(log.entries);

  const askEmpty = async () => {
    const yes = await bekräfta({
      titel: "Töm loggen?",
      text: "Alla rader tas bort. Det går inte att ångra, och det som redan hänt går inte att få tillbaka.",
      bekräfta: "Töm",
      farlig: true,
    });
    if (yes) await log.empty();
  };

  return (
    <section className="log-view">
      <h1 className="view-title">
        <Icon name="log" />
        Logg
      </h1>
      <div className="log-tools">
        <SegmentedControl
          namn="Nivå"
          val={LEVEL_CHOICES}
          värde={log.nivå ?? "alla"}
          onVälj={(value) => log.setNivå(value === "alla" ? null : (value as LogLevel))}
        />
        <select
          aria-label="Område"
          value={log.område ?? ""}
          onChange={(e) => log.setOmråde(e.currentTarget.value === "" ? null : e.currentTarget.value)}
        >
          <option value="">Alla områden</option>
          {LOG_AREAS.map((area) => (
            <option key={area} value={area}>
              {area}
            </option>
          ))}
        </select>
        <button type="button" className="button quiet" onClick={() => void log.readAgain()}>
          <Icon name="sync" />
          Läs om
        </button>
        <CopyButton text={() => logCopyText(log.entries)} tyst />
        <button
          type="button"
          className="button quiet"
          onClick={() => void log.prune()}
          {...tipProps("Städa bort det som är äldre än en vecka")}
        >
          <Icon name="restore" />
          Gallra
        </button>
        <button type="button" className="button quiet" onClick={() => void askEmpty()}>
          <Icon name="trash" />
          Töm
        </button>
      </div>
      {rows.length === 0 ? (
        <p className="log-empty">Ingenting loggat än.</p>
      ) : (
        <ol className="log-entries selectable">
          {rows.map((row) =>
            row.kind === "date" ? (
              <li key={`d${row.date}`} className="log-date">
                {row.date}
              </li>
            ) : (
              <li key={row.entry.seq} className="log-entry" data-level={row.entry.level}>
                <span className="log-time">{row.time}</span>
                <span className="log-area" title={row.entry.area}>
                  {row.entry.area}
                </span>
                <div className="log-body">
                  <div className="log-message">{row.entry.message}</div>
                  {row.entry.data !== null && row.entry.data !== undefined ? (
                    <div className="log-data">{row.entry.data}</div>
                  ) : null}
                </div>
              </li>
            ),
          )}
        </ol>
      )}
      {dialog}
    </section>
  );
}

// The project page's Todoist import: the button with its file picker and
// question, the banner with the report, and the token prompt that runs the
// import again with the user's Todoist token. The token lives only in this
// button's memory and in the status; it is never stored or logged.

import { useRef, useState, type KeyboardEvent } from "react";
import { useConfirm } from "../ui/confirm/useConfirm";
import { Icon } from "../ui/icons/Icon";
import { tipProps } from "../ui/tooltip/tips";
import { inSentence } from "../data/text/isolate";
import { importQuestion, newTagsLine, reportSummary } from "./importTexts";
import { importTodoistExport, type TodoistImportReport } from "./todoistImport";
import { previewTodoistExport } from "./todoistReader";

export type TodoistImportStatus =
  | { sort: "arbetar" }
  | { sort: "fel"; text: string }
  | { sort: "klar"; rapport: TodoistImportReport; token: string; igen: (token: string) => void };

export interface TodoistImportButtonProps {
  project: { id: string; name: string; task_total: number };
  onStatus: (status: TodoistImportStatus | null) => void;
  onImporterat: () => void;
}

const failureText = (error: unknown) =>
  error instanceof Error ? error.message : typeof error === "string" ? error : String(error);

export function TodoistImportButton({ project, onStatus, onImporterat }: TodoistImportButtonProps) {
  const [busy, setBusy] = useState(false);
  const picker = useRef<HTMLInputElement>(null);
  const pending = useRef<{ fileName: string; text: string } | null>(null);
  const lastToken = useRef("");
  const { bekräfta, dialog } = useConfirm();

  const run = async (token: string) => {
    const file = pending.current;
    if (file === null) return;
    setBusy(true);
    onStatus({ sort: "arbetar" });
    lastToken.current = token;
    try {
      const rapport = await importTodoistExport(project.id, file.fileName, file.text, { token });
      onStatus({ sort: "klar", rapport, token, igen: (next) => void run(next) });
    } catch (error) {
      onStatus({
        sort: "fel",
        text: `Importen avbröts: ${failureText(error)} — projektets innehåll kan vara halvt ersatt. Det som fanns förut ligger i papperskorgen.`,
      });
    } finally {
      onImporterat();
      setBusy(false);
    }
  };

  const picked = async (file: File) => {
    onStatus(null);
    let text: string;
    let counts;
    try {
      text = await file.text();
      if (text.charCodeAt(0) === 0xfeff) text = text.slice(1);
      counts = previewTodoistExport(text).omfattning;
    } catch (error) {
      onStatus({ sort: "fel", text: `${inSentence(file.name)}: ${failureText(error)}` });
      return;
    }
    const question = importQuestion(project.name, project.task_total, file.name, counts);
    if (!(await bekräfta({ ...question, bekräfta: "Importera" }))) return;
    pending.current = { fileName: file.name, text };
    await run(lastToken.current);
  };

  return (
    <>
      <button
        type="button"
        className="icon-button"
        disabled={busy}
        onClick={() => picker.current?.click()}
        {...tipProps(busy ? "Importerar…" : "Ersätt innehållet med en Todoist-export")}
      >
        <Icon name="import" />
      </button>
      <input
        ref={picker}
        type="file"
        accept=".csv,text/csv"
        hidden
        data-testid="todoist-fil"
        onChange={(e) => {
          const file = e.currentTarget.files?.[0];
          e.currentTarget.value = "";
          if (file) void picked(file);
        }}
      />
      {dialog}
    </>
  );
}

export function TodoistTokenPrompt({
  antal,
  token,
  onForsokIgen,
}: {
  antal: number;
  token: string;
  onForsokIgen: (token: string) => void;
}) {
  const [text, setText] = useState(token);
  const ready = text.trim() !== "";
  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter" && ready) {
      e.preventDefault();
      onForsokIgen(text.trim());
    }
  };
  return (
    <div className="todoist-token">
      <p>
        {antal === 1 ? "Bilagan" : `${antal} bilagor`} ligger kvar hos Todoist. Filerna kräver din API-token — den finns i
        Todoist under Inställningar → Integrationer → Utvecklare.
      </p>
      <div className="todoist-token-row">
        <input
          type="password"
          aria-label="API-token"
          placeholder="API-token"
          autoComplete="off"
          spellCheck={false}
          value={text}
          onChange={(e) => setText(e.currentTarget.value)}
          onKeyDown={onKeyDown}
        />
        <button type="button" className="button quiet" disabled={!ready} onClick={() => onForsokIgen(text.trim())}>
          <Icon name="import" />
          Importera om med token
        </button>
      </div>
    </div>
  );
}

function CloseButton({ onClick }: { onClick: () => void }) {
  return (
    <button type="button" className="icon-button" onClick={onClick} {...tipProps("Stäng")}>
      <Icon name="close" />
    </button>
  );
}

export function TodoistReportBanner({ status, onStang }: { status: TodoistImportStatus; onStang: () => void }) {
  if (status.sort === "arbetar") return <div className="hint">Importerar…</div>;
  if (status.sort === "fel") {
    return (
      <div className="hint todoist-banner">
        <p className="error-line">{status.text}</p>
        <CloseButton onClick={onStang} />
      </div>
    );
  }
  const { rapport } = status;
  return (
    <div className="hint todoist-banner">
      <div>
        <p>{reportSummary(rapport)}</p>
        {rapport.nyaTaggar.length > 0 ? <p>{newTagsLine(rapport.nyaTaggar)}</p> : null}
        {rapport.misslyckadeBilagor > 0 ? (
          <TodoistTokenPrompt antal={rapport.misslyckadeBilagor} token={status.token} onForsokIgen={status.igen} />
        ) : null}
        {rapport.varningar.length > 0 ? (
          <ul>
            {rapport.varningar.map((text, i) => (
              <li key={i}>{text}</li>
            ))}
          </ul>
        ) : null}
      </div>
      <CloseButton onClick={onStang} />
    </div>
  );
}

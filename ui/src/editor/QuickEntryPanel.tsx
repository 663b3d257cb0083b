// The quick-entry panel: one typed line with its pickers, saved as a task
// with Enter. The page is loaded once and never rebuilt; each showing
// recreates the title field with the text left from before and resets the
// choices to the showing's preset.

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { EditorView } from "@codemirror/view";
import { toErrorText } from "../bridge";
import { announceTaskAdded, closePanel, onPanelShown, quickEntryReady, startForval, type Preset } from "../bridge/app";
import { getSetting, setSetting } from "../store/settings";
import { beforeQuit } from "../ui/beforeQuit";
import { todayLocal } from "../store/db";
import { Icon } from "../ui/icons/Icon";
import { TooltipLayer } from "../ui/tooltip/TooltipLayer";
import { tipProps } from "../ui/tooltip/tips";
import { EntryEditor } from "./entry/EntryEditor";
import { useConfirmedMentions, useProjectsWithSections } from "./entry/mentions";
import { ProjectChip } from "./pickers/ProjectPicker";
import { TagChip, useTags } from "./pickers/TagPicker";
import { WhenChip } from "./pickers/WhenPicker";
import { NO_CHOICES, PanelSaver, panelMentions, panelTask, type PanelChoices } from "./quickentry/panelTask";
import { watchQuickEntrySize } from "./quickentry/windowSize";

const close = () => {
  closePanel("quickentry").catch(() => {});
};

/** The line left typed in the panel when the program ended; it is there again at the next start. */
export const PANEL_DRAFT_SETTING = "snabbinmatning.utkast";

export default function QuickEntryPanel() {
  const [text, setText] = useState("");
  // The line as typed, also between renders: a quit right after a key stores it whole.
  const typed = useRef("");
  typed.current = text;
  const [error, setError] = useState<string | null>(null);
  const [generation, setGeneration] = useState(0);
  const [choices, setChoices] = useState<PanelChoices>(NO_CHOICES);
  const [avvisade, setAvvisade] = useState<string[]>([]);
  const [popovers, setPopovers] = useState(0);
  const { taggar, namn, ladda } = useTags();
  // Both lists are read again at each showing, after it: what the main window
  // made meanwhile is offered, and the showing does not wait for the read.
  const projects = useProjectsWithSections(generation);
  const { bekräftat, bekräfta, nollställ } = useConfirmedMentions(projects);
  const saver = useRef(new PanelSaver());
  // Set from Enter until the added task is announced and the panel cleared,
  // so that a second Enter in between adds nothing.
  const saving = useRef(false);
  // Raised at each showing: a save that ends after the panel was shown again
  // leaves that showing's text, preset and window alone.
  const showings = useRef(0);
  const today = todayLocal();

  const entry = useMemo(
    () => panelTask(text, today, avvisade, bekräftat, choices, { tags: taggar, projects }),
    [text, today, avvisade, bekräftat, choices, taggar, projects],
  );
  // The line's marks show what the save reads.
  const mentions = useMemo(() => panelMentions(bekräftat, { tags: taggar, projects }), [bekräftat, taggar, projects]);
  const { parse } = entry;

  const reset = useCallback(
    (preset: Preset | null) => {
      setChoices(preset === "today" ? { ...NO_CHOICES, when: { type: "scheduled", date: todayLocal() } } : NO_CHOICES);
      setAvvisade([]);
      nollställ();
      watchQuickEntrySize(false);
    },
    [nollställ],
  );

  useEffect(() => {
    const frame = requestAnimationFrame(() => watchQuickEntrySize(false));
    startForval().then(
      (preset) => {
        if (preset) reset(preset);
      },
      () => {},
    );
    const stop = onPanelShown((shown) => {
      showings.current += 1;
      setGeneration((g) => g + 1);
      reset(shown?.nar ?? null);
      void ladda();
    });
    return () => {
      cancelAnimationFrame(frame);
      stop();
    };
  }, [reset, ladda]);

  // The title field of each showing (and of the page's start) has the
  // keyboard once the effects of its render have run: the keys the shell
  // held since the showing may come.
  useEffect(() => {
    quickEntryReady().catch(() => {});
  }, [generation]);

  useEffect(() => {
    getSetting(PANEL_DRAFT_SETTING).then(
      (draft) => {
        if (!draft) return;
        setText((now) => (now === "" ? draft : now));
        setSetting(PANEL_DRAFT_SETTING, "").catch(() => {});
      },
      () => {},
    );
    return beforeQuit(async () => {
      if (typed.current.trim() !== "") await setSetting(PANEL_DRAFT_SETTING, typed.current);
    });
  }, []);

  const keep = (matched: string | undefined) => {
    if (matched) setAvvisade((list) => (list.includes(matched) ? list : [...list, matched]));
  };

  const clearAndClose = () => {
    setText("");
    saver.current.forget();
    reset(null);
    close();
  };

  const save = async () => {
    if (saving.current) return;
    if (text.trim() === "") {
      close();
      return;
    }
    saving.current = true;
    const showing = showings.current;
    try {
      const outcome = await saver.current.save(entry);
      if (outcome === "ignored") return;
      await announceTaskAdded();
      if (showings.current === showing) clearAndClose();
      // Shown again meanwhile: only the added text goes, so that Enter does not add it twice.
      else setText((now) => (now === text ? "" : now));
    } catch (reason) {
      setError(toErrorText(reason));
    } finally {
      saving.current = false;
    }
  };

  // After a picker closes, the caret is back in the title, so that Enter saves.
  const panel = useRef<HTMLDivElement>(null);
  const focusTitle = () => {
    const editor = panel.current?.querySelector<HTMLElement>(".snabbfalt .cm-editor");
    if (editor) EditorView.findFromDOM(editor)?.focus();
  };

  const popoverChange = (open: boolean) => {
    setPopovers((n) => Math.max(0, n + (open ? 1 : -1)));
    watchQuickEntrySize(open);
  };

  return (
    <div
      className="panel-bakgrund"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget && popovers === 0) close();
      }}
    >
      <div className="panel" ref={panel}>
        <EntryEditor
          key={generation}
          value={text}
          todayIso={today}
          placeholder="Vad ska göras?"
          onChange={(t) => {
            typed.current = t;
            setText(t);
            setError(null);
          }}
          onSubmit={() => void save()}
          onCancel={clearAndClose}
          avvisade={avvisade}
          onAvmarkera={keep}
          taggar={namn}
          projekt={projects}
          bekräftat={mentions}
          onBekräfta={bekräfta}
          onUppslag={watchQuickEntrySize}
        />
        <div className="panel-footer">
          <WhenChip
            whenType={entry.when.type}
            whenDate={entry.when.date}
            todayIso={today}
            repeat={entry.repeat}
            onPick={(type, date) => {
              keep(parse.datum?.matched);
              setChoices((c) => ({ ...c, when: { type, date } }));
            }}
            onPickRepeat={(rule) => setChoices((c) => ({ ...c, repeat: rule }))}
            onOpenChange={popoverChange}
            returnFocus={focusTitle}
          />
          <ProjectChip
            projectId={entry.project?.id ?? null}
            projectName={entry.project?.name ?? null}
            projectEmoji={entry.project?.emoji ?? null}
            headingId={entry.section?.id ?? null}
            headingName={entry.section?.name ?? null}
            onPick={(project, section) => {
              keep(parse.projekt?.matched);
              setChoices((c) => ({ ...c, project, section }));
            }}
            onOpenChange={popoverChange}
            returnFocus={focusTitle}
          />
          <TagChip
            valda={entry.tags}
            onToggle={async (tag, on) => {
              setChoices((c) => ({
                ...c,
                tags: on ? (c.tags.some((t) => t.id === tag.id) ? c.tags : [...c.tags, tag]) : c.tags.filter((t) => t.id !== tag.id),
              }));
              await ladda();
            }}
            onOpenChange={popoverChange}
            returnFocus={focusTitle}
          />
          <span className="panel-spacer" />
          {error !== null ? <span className="fail panel-error">{error}</span> : null}
          <button
            type="button"
            className="icon-button"
            tabIndex={-1}
            onMouseDown={(e) => e.preventDefault()}
            onClick={clearAndClose}
            {...tipProps("Stäng (Esc)")}
          >
            <Icon name="close" />
          </button>
          <button
            type="button"
            className="icon-button"
            tabIndex={-1}
            onMouseDown={(e) => e.preventDefault()}
            onClick={() => void save()}
            data-tip="Spara (Enter)"
            aria-label="Spara uppgiften"
          >
            <Icon name="check" />
          </button>
        </div>
      </div>
      <TooltipLayer />
    </div>
  );
}

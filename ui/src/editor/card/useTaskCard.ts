// The task card's state while it is open: the title and notes as typed (the
// card's own until it closes), the phrases kept as plain words, what the
// footer's chips show, and the writes: the title on leaving its field, the
// notes after a pause, everything pending at the close. A card that goes away
// without being closed (another task opened, a new task, a reload) still
// writes its pending title and notes, without applying the title's phrases.

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { toErrorText } from "../../bridge";
import { beforeQuit } from "../../ui/beforeQuit";
import { addTaskTag, removeEmptyChecklistItems, removeTaskTag } from "../../store/structure";
import { setTaskNotes, setTaskProject, setTaskRepeat, setTaskTitle, setTaskWhen } from "../../store/tasks";
import { loadTask } from "../../store/views";
import type { RepeatRule } from "../../store/repeatRules";
import { cardMentions, type WhenValue } from "../entry/entryTask";
import { useConfirmedMentions, useProjectsWithSections } from "../entry/mentions";
import { collectEntryPhrases, type WhenType } from "../entry/parseEntry";
import type { PickedProject, PickedSection } from "../pickers/ProjectPicker";
import { useTags, type PickerTag } from "../pickers/TagPicker";
import { CARD_NOTES_DELAY, cardEntry, isPlannerLinked, withLiteral, type CardReading, type CardTask } from "./cardRules";
import { typedTitle } from "./typedTitle";

export interface TaskCardInputs {
  task: CardTask;
  todayIso: string;
  onChanged: () => void;
  onClose: (title: string, literal: string[], reading: CardReading) => void;
}

export function useTaskCard({ task, todayIso, onChanged, onClose }: TaskCardInputs) {
  const id = task.id;
  // The typed title lives beside the state: a key redraws the chips only.
  const title = useRef(typedTitle(task.title)).current;
  const [notes, setNotesText] = useState(task.notes);
  const [literal, setLiteral] = useState<string[]>(() => collectEntryPhrases(task.title, todayIso));
  const [error, setError] = useState<string | null>(null);
  const { taggar, namn, ladda } = useTags();
  const projects = useProjectsWithSections();
  const { bekräftat, bekräfta } = useConfirmedMentions(projects);
  // The when chosen in the chip: it wins over the title's date from then on.
  const [chosenWhen, setChosenWhen] = useState<WhenValue | null>(null);
  const planner = isPlannerLinked(task);
  // The title is read with every tag and project, as the close reads it, so
  // that everything the close will take from it is marked and shown.
  const mentions = useMemo(() => cardMentions(taggar.map((tag) => tag.name), projects, bekräftat), [taggar, projects, bekräftat]);
  const reading = useMemo<CardReading>(() => ({ mentions, when: chosenWhen }), [mentions, chosenWhen]);

  // What the store holds as far as this card knows: the owner's latest task,
  // or the card's own write when that came later.
  const stored = useRef({ title: task.title, notes: task.notes });
  useEffect(() => {
    stored.current.title = task.title;
  }, [task.title]);
  useEffect(() => {
    stored.current.notes = task.notes;
  }, [task.notes]);
  // The text the card's fields started from, or last wrote: a field still
  // holding it was not edited here, so a newer stored value (a sync pass)
  // is left as it is.
  const base = useRef({ title: task.title.trim(), notes: task.notes });
  const titleEdited = (text: string) => text.trim() !== stored.current.title && text.trim() !== base.current.title;
  const notesEdited = (text: string) => text !== stored.current.notes && text !== base.current.notes;

  const latest = useRef({ title: task.title, notes, literal, reading, onChanged, onClose });
  latest.current = { title: title.get(), notes, literal, reading, onChanged, onClose };
  const closing = useRef(false);
  const notesTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  /** What the chips show for a title: what the close will store. */
  const readTitle = useCallback(
    (text: string) => cardEntry(task, text, literal, reading, todayIso, { tags: taggar, projects }),
    [task, literal, reading, todayIso, taggar, projects],
  );
  // The phrases of the title as it stands, for a chip's choice to keep as words.
  const parseNow = () => readTitle(latest.current.title).parse;

  const writeTitle = useCallback(async (): Promise<boolean> => {
    const text = latest.current.title;
    const before = stored.current.title;
    if (!titleEdited(text)) return false;
    stored.current.title = text.trim();
    try {
      await setTaskTitle(id, text);
    } catch (reason) {
      stored.current.title = before;
      throw reason;
    }
    base.current.title = text.trim();
    return true;
  }, [id]);

  const writeNotes = useCallback(async (): Promise<boolean> => {
    const text = latest.current.notes;
    const before = stored.current.notes;
    if (!notesEdited(text)) return false;
    stored.current.notes = text;
    try {
      await setTaskNotes(id, text);
    } catch (reason) {
      stored.current.notes = before;
      throw reason;
    }
    base.current.notes = text;
    return true;
  }, [id]);

  const dropNotesWait = () => {
    if (notesTimer.current !== null) clearTimeout(notesTimer.current);
    notesTimer.current = null;
  };

  const changeNotes = (text: string) => {
    setNotesText(text);
    latest.current.notes = text;
    dropNotesWait();
    notesTimer.current = setTimeout(() => {
      notesTimer.current = null;
      writeNotes().then(
        (wrote) => {
          if (wrote) latest.current.onChanged();
        },
        (reason: unknown) => setError(`Kunde inte spara anteckningen: ${toErrorText(reason)}`),
      );
    }, CARD_NOTES_DELAY);
  };

  const changeTitle = (text: string) => {
    latest.current.title = text;
    title.set(text);
  };

  const leaveTitle = () => {
    if (closing.current) return;
    writeTitle().then(
      (wrote) => {
        if (wrote) latest.current.onChanged();
      },
      (reason: unknown) => setError(`Kunde inte spara titeln: ${toErrorText(reason)}`),
    );
  };

  /** Writes what is pending, then hands the title to the owner; once, however often asked. */
  const saveAndCloseCard = useCallback(async () => {
    if (closing.current) return;
    closing.current = true;
    dropNotesWait();
    try {
      await writeTitle();
      await writeNotes();
      await removeEmptyChecklistItems(id);
    } catch (reason) {
      closing.current = false;
      setError(`Kunde inte spara uppgiften: ${toErrorText(reason)}`);
      return;
    }
    const { title: text, literal: kept, reading: read, onChanged: changed, onClose: close } = latest.current;
    changed();
    close(text, kept, read);
  }, [id, writeTitle, writeNotes]);

  // Going away without closing (another card, a reload, the program ending):
  // the typed text is written as it stands.
  useEffect(() => {
    const keep = async () => {
      if (closing.current) return;
      const titleDiffers = titleEdited(latest.current.title);
      const notesDiffer = notesEdited(latest.current.notes);
      if (!titleDiffers && !notesDiffer) return;
      const changed = latest.current.onChanged;
      // A task trashed or discarded meanwhile gets nothing.
      const now = await loadTask(id);
      if (!now || now.deleted_at !== null) return;
      if (titleDiffers) await writeTitle();
      if (notesDiffer) await writeNotes();
      changed();
    };
    const keepNow = () => void keep().catch((reason: unknown) => console.error("[kort] kunde inte spara:", toErrorText(reason)));
    window.addEventListener("pagehide", keepNow);
    const unregister = beforeQuit(async () => {
      dropNotesWait();
      await keep();
    });
    return () => {
      window.removeEventListener("pagehide", keepNow);
      unregister();
      dropNotesWait();
      keepNow();
    };
  }, [id, writeTitle, writeNotes]);

  const keepLiteral = (matched: string | null | undefined) => {
    setLiteral((list) => withLiteral(list, matched));
    latest.current.literal = withLiteral(latest.current.literal, matched);
  };

  const run = async (work: () => Promise<unknown>) => {
    setError(null);
    try {
      await work();
      latest.current.onChanged();
    } catch (reason) {
      setError(toErrorText(reason));
      throw reason;
    }
  };

  // A chip's choice wins over the title's phrase only once it is stored: a
  // refused write leaves the phrase to be applied at the close.
  const pickWhen = (whenType: WhenType, date: string | null) => {
    const matched = parseNow().datum?.matched;
    return run(async () => {
      await setTaskWhen(id, whenType, date);
      keepLiteral(matched);
      const when = { type: whenType, date: whenType === "scheduled" ? date : null };
      setChosenWhen(when);
      latest.current.reading = { ...latest.current.reading, when };
    });
  };

  const pickRepeat = (rule: RepeatRule | null) => {
    const matched = parseNow().upprepning?.matched;
    return run(async () => {
      await setTaskRepeat(id, rule);
      keepLiteral(matched);
    });
  };

  const pickProject = (project: PickedProject | null, section: PickedSection | null) => {
    const matched = parseNow().projekt?.matched;
    return run(async () => {
      await setTaskProject(id, project?.id ?? null, section?.id ?? null);
      keepLiteral(matched);
    });
  };

  // The tag menu does not wait for a toggle: a failure shows in the card only.
  const toggleTag = (tag: PickerTag, on: boolean) =>
    run(async () => {
      if (on) await addTaskTag(id, tag.id);
      else await removeTaskTag(id, tag.id);
      await ladda();
    }).catch(() => {});

  return {
    /** The title as typed; its changes do not draw the card again. */
    title,
    notes,
    literal,
    error,
    setError,
    readTitle,
    planner,
    tagNames: namn,
    projects,
    /** The mentions the title is read and marked with. */
    mentions,
    bekräfta,
    changeTitle,
    changeNotes,
    /** The notes text as it stands, also between renders. */
    notesNow: () => latest.current.notes,
    leaveTitle,
    keepLiteral,
    saveAndCloseCard,
    pickWhen,
    pickRepeat,
    pickProject,
    toggleTag,
    closing,
  };
}

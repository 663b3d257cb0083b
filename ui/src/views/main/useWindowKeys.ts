// The main window's keys and the events meant for it: the key map
// (keys.ts) turned into commands on the selected task, and the native side's
// close, new-task and task-added events.

import { useEffect, useRef } from "react";
import { onCloseToTray, onNewTaskMenu, onTaskAdded } from "../../bridge/app";
import { hasCommandKey } from "../../ui/platform";
import { holdTyping, typedBefore, watchTyping } from "../../ui/typeahead";
import { isTypingTarget, keyCommand } from "./keys";
import type { MainWindow } from "./useMainWindow";
import type { Commands } from "./useCommands";

export function useWindowKeys(win: MainWindow, commands: Commands) {
  const { reload, readyRef, openCardRef, tasksRef, selectedRef, setOpenCard, setSelected } = win;
  const { closeToTray, newTaskNearSelection, planSelectedTask, trashSelectedTask, toggleCompleted } = commands;

  const handlers = useRef({ closeToTray, newTaskNearSelection, reload });
  handlers.current = { closeToTray, newTaskNearSelection, reload };
  useEffect(() => {
    const off = [
      onCloseToTray((iconShown) => void handlers.current.closeToTray(iconShown).catch((r: unknown) => console.error("[app] hide_main_window:", r))),
      onNewTaskMenu(() => handlers.current.newTaskNearSelection()),
      onTaskAdded(() => handlers.current.reload()),
    ];
    return () => off.forEach((stop) => stop());
  }, []);

  const keyHandler = useRef<(e: KeyboardEvent) => void>(() => {});
  keyHandler.current = (e: KeyboardEvent) => {
    if (!readyRef.current) return;
    if (isTypingTarget(e.target) || openCardRef.current !== null) return;
    // Typed into a field that a press took away before the key got here: it was text, not a command.
    if (typedBefore(e)) {
      e.preventDefault();
      return;
    }
    if (e.target instanceof Element && e.target.closest(".dialog, [role=alertdialog]")) return;
    const order = tasksRef.current.map((t) => t.id);
    // A selected task that a reload took out of the list is no longer shown
    // selected: the keys must not plan, trash or open it unseen.
    const selected = selectedRef.current !== null && order.includes(selectedRef.current) ? selectedRef.current : null;
    const command = keyCommand({ key: e.key, command: hasCommandKey(e) }, { order, selected });
    if (!command) return;
    e.preventDefault();
    if (command.do === "newTask") newTaskNearSelection();
    else if (command.do === "plan") void planSelectedTask(command.when);
    else if (command.do === "trash") {
      if (selected !== null) void trashSelectedTask();
    }
    else if (command.do === "open") {
      // A card of an untitled task opens with its title field; keys typed meanwhile go there.
      holdTyping();
      setOpenCard(selectedRef.current);
    }
    else if (command.do === "toggle") {
      const task = tasksRef.current.find((t) => t.id === selectedRef.current);
      if (task) void toggleCompleted(task);
    } else if (command.do === "select") setSelected(command.id);
  };
  useEffect(() => {
    watchTyping();
    const listener = (e: KeyboardEvent) => keyHandler.current(e);
    window.addEventListener("keydown", listener);
    return () => window.removeEventListener("keydown", listener);
  }, []);
}

// The when chip's text.

import { relativeDayLabel } from "../../store/dates";

export type WhenType = "inbox" | "scheduled" | "anytime" | "someday";

export function whenLabel(whenType: WhenType, whenDate: string | null, today: string): string {
  if (whenType === "inbox") return "Inkorg";
  if (whenType === "someday") return "Någon gång";
  if (whenType === "scheduled" && whenDate) return relativeDayLabel(whenDate, today);
  return "När som helst";
}

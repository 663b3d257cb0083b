// Where a task came from, as a chip; with an address it opens can it be
// clicked (the owner opens it through the shell's opener).

import { Icon } from "../icons/Icon";
import { tipOnly } from "../tooltip/tips";
import { isOpenableAddress, sourceChipText, sourceChipTip, sourceIcon, type SourceFields } from "./sources";

export interface SourceChipProps extends SourceFields {
  onOpen: (address: string) => void;
}

export function SourceChip({ sourceType, sourceLabel, sourceUrl, onOpen }: SourceChipProps) {
  const fields = { sourceType, sourceLabel, sourceUrl };
  const content = (
    <>
      <Icon name={sourceIcon(sourceType)} />
      <span className="chip-text">{sourceChipText(fields)}</span>
    </>
  );
  const tip = tipOnly(sourceChipTip(fields));
  if (!isOpenableAddress(sourceUrl)) {
    return (
      <span className="chip source-chip" {...tip}>
        {content}
      </span>
    );
  }
  return (
    <button type="button" className="chip chip-button source-chip" onClick={() => onOpen(sourceUrl)} {...tip}>
      {content}
    </button>
  );
}

// A tag's page: its header (colour, name, pin, delete) over the tag's tasks,
// which the main window loads and hands in as `children`.

import { useState, type ReactNode } from "react";
import type { TagRow } from "../../store/reads";
import { deleteTag, renameTag, setTagColor, setTagFavorite } from "../../store/structure";
import { ColorButton, DeleteButton, EditableTitle, PinButton, useLeaveWhenDeleted } from "./headerControls";
import { writeThen } from "./storeFailure";
import { ErrorLine } from "../../ui/controls/ErrorLine";

export interface TagPageProps {
  tag: TagRow;
  onChanged: () => void;
  onRemoved: () => void;
  children?: ReactNode;
}

export function TagPage(props: TagPageProps) {
  const gone = useLeaveWhenDeleted(props.tag.deleted_at, props.onRemoved);
  if (gone) return null;
  return <TagPageFor key={props.tag.id} {...props} />;
}

function TagPageFor({ tag, onChanged, onRemoved, children }: TagPageProps) {
  const [fel, setFel] = useState<string | null>(null);
  return (
    <section className="tag-page">
      <h1 className="view-title page-header">
        <ColorButton
          name="tag"
          farg={tag.color}
          onValj={(farg) => void writeThen(() => setTagColor(tag.id, farg), onChanged, setFel)}
        />
        <EditableTitle
          namn={tag.name}
          platshallare="Taggens namn"
          tomText="Namnlös tagg"
          onSpara={(text) => void writeThen(() => renameTag(tag.id, text), onChanged, setFel)}
        />
        <PinButton
          fäst={tag.favorite === 1}
          onToggle={(on) => void writeThen(() => setTagFavorite(tag.id, on), onChanged, setFel)}
        />
        <DeleteButton tip="Ta bort taggen" onClick={() => void writeThen(() => deleteTag(tag.id), onRemoved, setFel)} />
      </h1>
      <ErrorLine text={fel} />
      {children}
    </section>
  );
}

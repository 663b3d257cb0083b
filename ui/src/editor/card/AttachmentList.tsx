// The files of one owner as rows: a thumbnail or an icon, the file name, the
// size and a word on where the file is. The list only shows and reports
// clicks; its host decides what opening, removing and inserting do.

import { inSentence } from "../../data/text/isolate";
import { Icon } from "../../ui/icons/Icon";
import { tipOnly, tipProps } from "../../ui/tooltip/tips";
import { type AttachmentRow, attachmentStateSuffix, formatFileSize, isImageAttachment } from "../../sync/attachments";

/** The fields of an attachment row the list reads. */
export type ListedAttachment = Pick<
  AttachmentRow,
  "id" | "filename" | "byte_size" | "mime_type" | "cache_state" | "item_id" | "origin"
>;

export interface AttachmentListProps<T extends ListedAttachment> {
  items: readonly T[];
  /** Attachment id → image address of its thumbnail. */
  previews?: Readonly<Record<string, string>> | ReadonlyMap<string, string>;
  /** Ids of the files being fetched or opened right now. */
  fetching?: ReadonlySet<string> | readonly string[];
  onOpen: (item: T) => void;
  onRemove: (item: T) => void;
  /** Given by hosts with notes to insert an image into. */
  onInsert?: (item: T) => void;
}

function previewOf(previews: AttachmentListProps<ListedAttachment>["previews"], id: string): string | undefined {
  if (!previews) return undefined;
  if (previews instanceof Map) return previews.get(id);
  const record = previews as Readonly<Record<string, string>>;
  return Object.hasOwn(record, id) ? record[id] : undefined;
}

function isFetching(fetching: AttachmentListProps<ListedAttachment>["fetching"], id: string): boolean {
  if (!fetching) return false;
  return fetching instanceof Set ? fetching.has(id) : (fetching as readonly string[]).includes(id);
}

export function AttachmentList<T extends ListedAttachment>({
  items,
  previews,
  fetching,
  onOpen,
  onRemove,
  onInsert,
}: AttachmentListProps<T>) {
  if (items.length === 0) return null;
  return (
    <ul className="bilagor">
      {items.map((item) => {
        const preview = previewOf(previews, item.id);
        const suffix = attachmentStateSuffix(item, isFetching(fetching, item.id));
        return (
          <li key={item.id} className="bilaga">
            <button type="button" className="bilaga-öppna" {...tipOnly(`Öppna ${inSentence(item.filename)}`)} onClick={() => onOpen(item)}>
              {preview !== undefined ? (
                <img className="bilaga-miniatyr" src={preview} alt="" />
              ) : (
                <Icon name="attachment" className="bilaga-ikon" />
              )}
              <span className="bilaga-text">
                <span className="bilaga-namn">{item.filename}</span>
                <span className="bilaga-storlek">
                  {formatFileSize(item.byte_size)}
                  {suffix}
                </span>
              </span>
            </button>
            {onInsert && isImageAttachment(item) && (
              <button
                type="button"
                className="icon-button bilaga-infoga"
                {...tipProps("Infoga i anteckningen")}
                onClick={() => onInsert(item)}
              >
                <Icon name="image" />
              </button>
            )}
            <button
              type="button"
              className="icon-button bilaga-ta-bort"
              {...tipProps("Ta bort bilagan")}
              onClick={() => onRemove(item)}
            >
              <Icon name="close" />
            </button>
          </li>
        );
      })}
    </ul>
  );
}

// A user's round picture: the photo when one is known, else the initials.

import { useEffect, useState } from "react";
import { tipOnly } from "../tooltip/tips";
import { cachedPhoto, initials, isInlineImage } from "./avatar";

export function Avatar({ oid, namn, tip }: { oid?: string | null; namn?: string | null; tip?: string }) {
  const [photo, setPhoto] = useState<{ oid: string; src: string } | null>(null);

  useEffect(() => {
    if (!oid) return;
    let current = true;
    cachedPhoto(oid).then((src) => {
      if (current) setPhoto(isInlineImage(src) ? { oid, src } : null);
    });
    return () => {
      current = false;
    };
  }, [oid]);

  const shown = photo && photo.oid === oid ? photo.src : null;
  return (
    <span className="avatar" {...(tip ? tipOnly(tip) : {})}>
      {shown ? <img src={shown} alt="" draggable={false} /> : initials(namn)}
    </span>
  );
}

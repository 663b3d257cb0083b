// Operations whose passes are not part of this build yet. Each says so
// plainly instead of pretending: the name cache holds nothing to forget.

/** No names are cached before the name lookups exist. */
export function clearUserNameCache(): void {}

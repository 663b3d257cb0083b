// The database commands of the page bridge, as a handle on one loaded
// database. The native side runs each statement on a pooled connection of its
// own and answers when it is done; nothing here blocks.
//
// Statements carry positional parameters $1, $2, … ($n is the n-th value and
// may occur several times). Values are bound by their type: null as NULL, a
// string as TEXT, a number as a 64-bit float (an INTEGER column stores a whole
// number as an integer), and anything else (booleans, arrays, objects) as its
// JSON text. Convert before binding: flags to 1 or 0, numbers meant for text
// columns to strings.
//
// Rows come back as objects keyed by column name in select-list order, with
// INTEGER and REAL as numbers, TEXT as strings and NULL as null.

import { invoke } from ".";

export interface ExecuteResult {
  /** Rows the statement inserted, updated or deleted. */
  rowsAffected: number;
  /** Row id of the last row inserted on the connection that ran the statement. */
  lastInsertId: number;
}

export type Row = Record<string, unknown>;

export class Database {
  private constructor(
    /** The database's name, such as "sqlite:vimra.db". */
    readonly name: string,
  ) {}

  /**
   * Loads the database `name`; the first load in the process runs the pending
   * migrations. Rejects with the native side's text.
   */
  static async load(name: string): Promise<Database> {
    return new Database(await invoke<string>("sql:load", { db: name }));
  }

  /** Runs one statement that returns rows. */
  select<T = Row>(query: string, values: readonly unknown[] = []): Promise<T[]> {
    return invoke<T[]>("sql:select", { db: this.name, query, values });
  }

  /** Runs one statement that changes data. */
  execute(query: string, values: readonly unknown[] = []): Promise<ExecuteResult> {
    return invoke<ExecuteResult>("sql:execute", { db: this.name, query, values });
  }

  /** Closes the database for the whole process; the page itself never does. */
  close(): Promise<boolean> {
    return invoke<boolean>("sql:close", { db: this.name });
  }
}

// The database commands of the page bridge, as a handle on one loaded
// database. The native side runs each statement on a pooled connection and
// answers when it is done; nothing here blocks. The statements of one page
// start in the order they were sent (each waits for the page's earlier ones,
// except that selects sent one after the other may run side by side), so a
// select sent right after an unawaited write sees that write.
//
// The page never runs BEGIN, COMMIT, ROLLBACK, SAVEPOINT or RELEASE, nor a
// PRAGMA that changes something: the native side refuses them. Statements that
// must succeed or fail together go in one batch, which the native side runs in
// one transaction. Every statement has a time limit of 30 seconds.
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

/** One statement of a batch. */
export interface BatchStatement {
  query: string;
  values?: readonly unknown[];
}

const BATCH_FAILURE = /^databasfrågan misslyckades i sats (\d+): ([\s\S]*)$/;

/**
 * A batch that failed and was rolled back as a whole: `index` is the failing
 * statement's place in the batch (from 0), `cause` the native side's reason,
 * and the message the native side's whole text.
 */
export class BatchError extends Error {
  constructor(
    message: string,
    readonly index: number,
    readonly cause: string,
  ) {
    super(message);
    this.name = "BatchError";
  }

  /** The error for a rejection text of a failed batch; null for any other text. */
  static fromText(text: string): BatchError | null {
    const match = BATCH_FAILURE.exec(text);
    return match ? new BatchError(text, Number(match[1]), match[2]!) : null;
  }
}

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

  /**
   * Runs the statements in order in one transaction and answers one result per
   * statement. When one fails, none of them is kept and the promise rejects
   * with a BatchError; other failures (the database not loaded, an argument
   * the native side refuses) reject with the native side's text. An empty
   * list answers [] without reaching the database.
   */
  async batch(statements: readonly BatchStatement[]): Promise<ExecuteResult[]> {
    try {
      return await invoke<ExecuteResult[]>("sql:batch", {
        db: this.name,
        statements: statements.map(({ query, values }) => ({ query, values: values ?? [] })),
      });
    } catch (reason) {
      throw BatchError.fromText(String(reason)) ?? reason;
    }
  }

  /** Closes the database for the whole process; the page itself never does. */
  close(): Promise<boolean> {
    return invoke<boolean>("sql:close", { db: this.name });
  }
}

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
//
// Reads (`read`) that are asked for within a few microtask turns of each
// other travel together as one message, and their answers come back in one:
// a load's reads (its counts, its first page, the sidebar's parts) then cost
// the page's thread one message each way instead of one per statement. The
// native side runs each as its own select, in the order sent, and refuses a
// statement that would write. A write sent after unsent reads sends them
// first, so the order the page asked in is the order they start in.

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

/** Microtask turns a read waits for others to travel with it. */
const GATHER_TURNS = 8;

interface WaitingRead {
  query: string;
  values: readonly unknown[];
  resolve: (rows: never[]) => void;
  reject: (reason: unknown) => void;
}

type ReadAnswer = { rows: unknown[] } | { error: string };

export class Database {
  private waiting: WaitingRead[] = [];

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

  /**
   * Runs one statement that only reads, together with the other reads asked
   * for meanwhile (see above). Answers and fails as `select` would; a
   * statement that would write is refused.
   */
  read<T = Row>(query: string, values: readonly unknown[] = []): Promise<T[]> {
    return new Promise<T[]>((resolve, reject) => {
      this.waiting.push({ query, values, resolve: resolve as (rows: never[]) => void, reject });
      if (this.waiting.length === 1) void this.sendReadsLater();
    });
  }

  private async sendReadsLater(): Promise<void> {
    for (let turn = 0; turn < GATHER_TURNS && this.waiting.length > 0; turn++) await null;
    this.sendReads();
  }

  /** Sends the reads that wait, as one message. */
  private sendReads(): void {
    const reads = this.waiting;
    if (reads.length === 0) return;
    this.waiting = [];
    invoke<ReadAnswer[]>("sql:selects", {
      db: this.name,
      statements: reads.map(({ query, values }) => ({ query, values })),
    }).then(
      (answers) => reads.forEach((read, i) => settle(read, answers[i])),
      (reason: unknown) => reads.forEach((read) => read.reject(reason)),
    );
  }

  /** Runs one statement that changes data. */
  execute(query: string, values: readonly unknown[] = []): Promise<ExecuteResult> {
    this.sendReads();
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
    this.sendReads();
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
    this.sendReads();
    return invoke<boolean>("sql:close", { db: this.name });
  }
}

function settle(read: WaitingRead, answer: ReadAnswer | undefined): void {
  if (answer && "rows" in answer) read.resolve(answer.rows as never[]);
  else read.reject(answer?.error ?? "databasfrågan fick inget svar");
}

// Shapes every feature uses. Only types and plain constants live in this package, so the web
// interface (Vite, ES2020) and the service (Node) can both import it without a runtime dependency.

/** Every error answer of the service. */
export interface ErrorAnswer {
  success: false;
  error: string;
}

/**
 * Every event relayed from one user to another carries `from`, set by the service to the
 * sending connection's user; a `from` in the sent payload is replaced, never trusted.
 */
export type Relayed<T> = T & { from: string };

/**
 * What actually arrives over the wire for a shape `T`: the members the contract names, each still
 * to be checked. Reading a member the contract does not have fails the type check; reading its
 * value needs a narrowing step first.
 */
export type Wire<T> = T extends readonly unknown[]
  ? unknown
  : T extends object
    ? { readonly [K in keyof T]?: unknown }
    : unknown;

// The typed command layer: one method per native command, named in camelCase
// after it. Each sends one argument object and resolves to the command's JSON
// answer or rejects with its error text. Views use the desktop API instead.
// The commands, their arguments and answers are the native command table's
// (../contracts/commands.ts, generated from it).

import { COMMAND_ARGUMENTS, type CommandSignatures } from "../contracts/commands";
import { NATIVE_UNAVAILABLE, nativeBridge } from "./native";

export type { CommandSignatures };
export type CommandName = keyof CommandSignatures;
export type CommandArgs<N extends CommandName> = CommandSignatures[N]["args"];
/** The command's JSON arguments as positional arguments, in reading order. */
export type CommandParams<N extends CommandName> = CommandSignatures[N]["params"];
export type CommandResult<N extends CommandName> = CommandSignatures[N]["result"];

/** Every command of the native side, in the order of its command table. */
export const COMMAND_NAMES = Object.keys(COMMAND_ARGUMENTS) as CommandName[];

export type CamelCase<S extends string> = S extends `${infer Head}_${infer Tail}`
    ? `${Head}${Capitalize<CamelCase<Tail>>}`
    : S;

export type TypedCommands = {
    [N in CommandName as CamelCase<N>]: (args: CommandArgs<N>) => Promise<CommandResult<N>>;
};

export function camelCaseCommandName(name: string): string {
    return name.replace(/_([a-z0-9])/g, (_match, letter: string) => letter.toUpperCase());
}

/** Drops keys whose value is undefined; null stays null. */
export function commandArgumentObject(args: object): Record<string, unknown> {
    const out: Record<string, unknown> = {};
    for (const [key, value] of Object.entries(args)) {
        if (value !== undefined) {
            out[key] = value;
        }
    }
    return out;
}

/**
 * The argument object of positional arguments given in reading order: an
 * argument not given is left out, or sent as its default (false for the
 * booleans the command reads as false).
 */
export function positionalArgumentObject(name: CommandName, values: readonly unknown[]): Record<string, unknown> {
    const { keys, defaults } = COMMAND_ARGUMENTS[name];
    const out: Record<string, unknown> = {};
    keys.forEach((key, index) => {
        const value = values[index] === undefined ? defaults[key] : values[index];
        if (value !== undefined) {
            out[key] = value;
        }
    });
    return out;
}

export async function invokeCommand<N extends CommandName>(name: N, args: CommandArgs<N>): Promise<CommandResult<N>> {
    const native = nativeBridge();
    if (native === null) {
        throw NATIVE_UNAVAILABLE;
    }
    return (await native.invoke(name, commandArgumentObject(args))) as CommandResult<N>;
}

function buildTypedCommands(): TypedCommands {
    const entries = COMMAND_NAMES.map((name) => [
        camelCaseCommandName(name),
        (args: object | undefined) => invokeCommand(name, (args ?? {}) as never),
    ]);
    return Object.freeze(Object.fromEntries(entries)) as TypedCommands;
}

export const commands: TypedCommands = buildTypedCommands();

// Stores are made with zustand and the devtools middleware, so every change carries an action label
// (for example "loadProjects/start") that a developer inspector shows. Without the inspector extension
// the labels cost nothing.
import { create, type StateCreator } from "zustand";
import { devtools } from "zustand/middleware";

export function createStore<T>(name: string, init: StateCreator<T, [["zustand/devtools", never]], []>) {
  return create<T>()(devtools(init, { name, enabled: import.meta.env.DEV && import.meta.env.MODE !== "test" }));
}

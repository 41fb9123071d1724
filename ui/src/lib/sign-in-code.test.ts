import { describe, expect, it } from "vitest";
import { codeFromPastedText } from "./sign-in-code";

describe("code or link pasted into the sign-in field", () => {
  it.each([
    ["the bare code", "3f9a0c", "3f9a0c"],
    ["the bare code with spaces and a newline around it", "  3f9a0c\n", "3f9a0c"],
    ["the whole deep link", "talven://auth?code=3f9a0c", "3f9a0c"],
    ["the link with more parameters", "talven://auth?state=x&code=3f9a0c", "3f9a0c"],
    ["the link in quotes", '"talven://auth?code=3f9a0c"', "3f9a0c"],
    ["the link in angle brackets", "<talven://auth?code=3f9a0c>", "3f9a0c"],
    ["a percent-encoded code in a link", "talven://auth?code=a%2Bb", "a+b"],
    ["only the query part", "?code=3f9a0c", "3f9a0c"],
  ])("%s", (_name, text, code) => {
    expect(codeFromPastedText(text)).toEqual({ code });
  });

  it.each([
    ["nothing", "   ", "empty"],
    ["a link without a code", "talven://auth?state=x", "no-code"],
    ["a link with an empty code", "talven://auth?code=", "no-code"],
    ["a web address without a code", "http://127.0.0.1:4000/auth/desktop-login", "no-code"],
    ["a sentence", "Returning to talven: soon", "no-code"],
  ])("%s is refused", (_name, text, error) => {
    expect(codeFromPastedText(text)).toEqual({ error });
  });
});

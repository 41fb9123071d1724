//go:build !prod

// Development build: the preview in talven lists the page's console errors, uncaught exceptions and
// failed requests. A small script is put into every HTML page this server sends; it posts what goes
// wrong to problemPath, and the handler writes one line per problem to the server log, where talven
// reads it beside the build errors. None of this is in the deployed app (see prod.go).
package main

import (
	"bytes"
	"encoding/json"
	"log"
	"net/http"
	"regexp"
	"strings"
	"unicode/utf8"
)

const (
	previewScriptPath = "/_talven/preview.js"
	problemPath       = "/_talven/problem"
	// The mark talven looks for in server.log; the JSON object follows it on the same line.
	problemLogMark = "talven-preview "
)

// The injected tag: a fixed string, so nothing from the request or the page ends up in it.
const previewScriptTag = `<script src="` + previewScriptPath + `"></script>`

// Sends what goes wrong in the page to problemPath, at most 50 reports per page load so a loop that throws
// does not flood the log. It reports through the original fetch, so its own posts are never reported.
const previewScript = `(() => {
  const send = window.fetch.bind(window);
  let left = 50;
  const post = (p) => {
    if (left-- <= 0) return;
    send("` + problemPath + `", { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(p), keepalive: true }).catch(() => {});
  };
  const text = (v) => {
    if (v instanceof Error) return v.name + ": " + v.message;
    if (typeof v === "string") return v;
    try { return JSON.stringify(v); } catch { return String(v); }
  };
  const own = (u) => String(u).includes("/_talven/") || String(u).includes("/_reload");
  addEventListener("error", (e) => {
    const el = e.target;
    if (el && el !== window && (el.src || el.href)) {
      post({ kind: "request", message: "Failed to load " + (el.src || el.href), url: location.href });
      return;
    }
    post({ kind: "exception", message: e.message || text(e.error), file: e.filename, line: e.lineno, column: e.colno, url: location.href });
  }, true);
  addEventListener("unhandledrejection", (e) => post({ kind: "rejection", message: "Unhandled rejection: " + text(e.reason), url: location.href }));
  const consoleError = console.error;
  console.error = function (...args) {
    post({ kind: "console", message: args.map(text).join(" "), url: location.href });
    return consoleError.apply(this, args);
  };
  window.fetch = function (input, init) {
    const url = input instanceof Request ? input.url : String(input);
    const method = (init && init.method) || (input instanceof Request ? input.method : "GET");
    return send(input, init).then((r) => {
      if (r.status >= 400 && !own(url)) post({ kind: "request", message: method + " " + url + " answered " + r.status, url: location.href });
      return r;
    }, (err) => {
      if (!own(url)) post({ kind: "request", message: method + " " + url + " failed: " + text(err), url: location.href });
      throw err;
    });
  };
  const open = XMLHttpRequest.prototype.open;
  XMLHttpRequest.prototype.open = function (method, url) {
    this.addEventListener("loadend", () => {
      if ((this.status === 0 || this.status >= 400) && !own(url)) post({ kind: "request", message: method + " " + url + (this.status ? " answered " + this.status : " failed"), url: location.href });
    });
    return open.apply(this, arguments);
  };
})();
`

func registerPreviewRoutes(mux *http.ServeMux) {
	mux.HandleFunc(previewScriptPath, func(w http.ResponseWriter, r *http.Request) {
		w.Header().Set("Content-Type", "text/javascript; charset=utf-8")
		w.Header().Set("Cache-Control", "no-store")
		_, _ = w.Write([]byte(previewScript))
	})
	mux.HandleFunc(problemPath, handleProblem)
}

type problem struct {
	Kind    string `json:"kind"`
	Message string `json:"message"`
	File    string `json:"file,omitempty"`
	Line    int    `json:"line,omitempty"`
	Column  int    `json:"column,omitempty"`
	URL     string `json:"url,omitempty"`
}

var problemKinds = map[string]bool{"console": true, "exception": true, "rejection": true, "request": true}

// handleProblem takes reports from this server's own pages only: another site open in the browser could
// otherwise post made-up problems that the user might then hand to the coding agent.
func handleProblem(w http.ResponseWriter, r *http.Request) {
	if r.Method != http.MethodPost {
		w.Header().Set("Allow", http.MethodPost)
		http.Error(w, "method not allowed", http.StatusMethodNotAllowed)
		return
	}
	if !fromOwnPage(r) {
		http.Error(w, "forbidden", http.StatusForbidden)
		return
	}
	if !strings.HasPrefix(r.Header.Get("Content-Type"), "application/json") {
		http.Error(w, "expected JSON", http.StatusUnsupportedMediaType)
		return
	}
	var p problem
	if err := json.NewDecoder(http.MaxBytesReader(w, r.Body, 16<<10)).Decode(&p); err != nil || !problemKinds[p.Kind] || p.Message == "" {
		http.Error(w, "bad report", http.StatusBadRequest)
		return
	}
	p.Message = clip(p.Message, 1000)
	p.File = clip(p.File, 300)
	p.URL = clip(p.URL, 300)
	line, err := json.Marshal(p) // one line: newlines and control characters come out escaped
	if err != nil {
		http.Error(w, "bad report", http.StatusBadRequest)
		return
	}
	log.Printf("%s%s", problemLogMark, line)
	w.WriteHeader(http.StatusNoContent)
}

// fromOwnPage: the request names this server as its host (no other name pointing at this machine) and
// comes from a page this server sent.
func fromOwnPage(r *http.Request) bool {
	host := r.Host
	if !strings.HasPrefix(host, "localhost:") && !strings.HasPrefix(host, "127.0.0.1:") {
		return false
	}
	return r.Header.Get("Origin") == "http://"+host
}

func clip(s string, max int) string {
	if len(s) <= max {
		return s
	}
	s = s[:max]
	for !utf8.ValidString(s) {
		s = s[:len(s)-1]
	}
	return s + "…"
}

// Where the script goes: after <head>, else after <html>, else after the doctype (never before it, which
// would put the page into quirks mode), else at the very start.
var insertAfter = []*regexp.Regexp{
	regexp.MustCompile(`(?i)<head(\s[^>]*)?>`),
	regexp.MustCompile(`(?i)<html(\s[^>]*)?>`),
	regexp.MustCompile(`(?i)<!doctype[^>]*>`),
}

// withPreviewScript puts the problem script into HTML pages, early (see insertAfter) and on the same
// line, so line numbers the browser reports for the page stay true.
// Other responses, the reload stream among them, pass through untouched and unbuffered.
func withPreviewScript(next http.Handler) http.Handler {
	return http.HandlerFunc(func(w http.ResponseWriter, r *http.Request) {
		if r.Method != http.MethodGet || strings.HasPrefix(r.URL.Path, "/_") {
			next.ServeHTTP(w, r)
			return
		}
		iw := &injectingWriter{ResponseWriter: w}
		next.ServeHTTP(iw, r)
		iw.finish()
	})
}

type injectingWriter struct {
	http.ResponseWriter
	decided bool
	html    bool
	status  int
	body    bytes.Buffer
}

func (w *injectingWriter) decide(status int, first []byte) {
	if w.decided {
		return
	}
	w.decided = true
	h := w.Header()
	if h.Get("Content-Type") == "" && first != nil {
		h.Set("Content-Type", http.DetectContentType(first))
	}
	w.html = strings.HasPrefix(h.Get("Content-Type"), "text/html") && h.Get("Content-Encoding") == "" &&
		status != http.StatusNotModified && status != http.StatusNoContent
	if w.html {
		w.status = status
		h.Del("Content-Length")
		return
	}
	w.ResponseWriter.WriteHeader(status)
}

func (w *injectingWriter) WriteHeader(status int) { w.decide(status, nil) }

func (w *injectingWriter) Write(p []byte) (int, error) {
	w.decide(http.StatusOK, p)
	if w.html {
		return w.body.Write(p)
	}
	return w.ResponseWriter.Write(p)
}

func (w *injectingWriter) Flush() {
	if w.html {
		return // sent whole in finish
	}
	if f, ok := w.ResponseWriter.(http.Flusher); ok {
		f.Flush()
	}
}

func (w *injectingWriter) finish() {
	if !w.html {
		return
	}
	page := w.body.Bytes()
	at := 0
	for _, tag := range insertAfter {
		if loc := tag.FindIndex(page); loc != nil {
			at = loc[1]
			break
		}
	}
	w.ResponseWriter.WriteHeader(w.status)
	_, _ = w.ResponseWriter.Write(page[:at])
	_, _ = w.ResponseWriter.Write([]byte(previewScriptTag))
	_, _ = w.ResponseWriter.Write(page[at:])
}

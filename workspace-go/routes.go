// The app's pages and API. Add new handlers here (or in new files of package main) and register them in
// registerRoutes.
package main

import (
	"embed"
	"encoding/json"
	"html/template"
	"io/fs"
	"log"
	"net/http"
	"time"
)

//go:embed web/templates/*.html
var templateFiles embed.FS

//go:embed web/static
var staticFiles embed.FS

var pages = template.Must(template.ParseFS(templateFiles, "web/templates/*.html"))

func registerRoutes(mux *http.ServeMux) {
	static, err := fs.Sub(staticFiles, "web/static")
	if err != nil {
		log.Fatal(err)
	}
	mux.Handle("/static/", http.StripPrefix("/static/", http.FileServer(http.FS(static))))
	mux.HandleFunc("/api/hello", handleHello)
	mux.HandleFunc("/", handleHome)
}

type homePage struct {
	Title   string
	DevMode bool
}

func handleHome(w http.ResponseWriter, r *http.Request) {
	// "/" also matches every path no other route claims.
	if r.URL.Path != "/" {
		http.NotFound(w, r)
		return
	}
	render(w, "index.html", homePage{Title: "My App", DevMode: devMode})
}

func handleHello(w http.ResponseWriter, r *http.Request) {
	if r.Method != http.MethodGet {
		w.Header().Set("Allow", http.MethodGet)
		http.Error(w, "method not allowed", http.StatusMethodNotAllowed)
		return
	}
	writeJSON(w, http.StatusOK, map[string]string{
		"message": "Hello from Go!",
		"time":    time.Now().Format(time.RFC3339),
	})
}

func render(w http.ResponseWriter, name string, data any) {
	w.Header().Set("Content-Type", "text/html; charset=utf-8")
	if err := pages.ExecuteTemplate(w, name, data); err != nil {
		log.Printf("render %s: %v", name, err)
	}
}

func writeJSON(w http.ResponseWriter, status int, v any) {
	w.Header().Set("Content-Type", "application/json")
	w.WriteHeader(status)
	if err := json.NewEncoder(w).Encode(v); err != nil {
		log.Printf("write json: %v", err)
	}
}

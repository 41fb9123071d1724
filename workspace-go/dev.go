//go:build !prod

// Development build: what the live preview in talven needs. None of this is compiled into the deployed
// app (see prod.go).
package main

import (
	"fmt"
	"net/http"
	"os"
	"time"
)

const devMode = true

const reloadPath = "/_reload"

// listenAddr serves on loopback only, on the port talven gives the project in PORT.
func listenAddr() string {
	port := os.Getenv("PORT")
	if port == "" {
		port = "3000"
	}
	return "127.0.0.1:" + port
}

func displayAddr(addr string) string { return "http://" + addr }

func registerDevRoutes(mux *http.ServeMux, shutdown <-chan struct{}) {
	mux.HandleFunc(reloadPath, reloadStream(shutdown))
	registerPreviewRoutes(mux)
}

// reloadStream keeps a server-sent event stream open for as long as this process runs. The preview
// watches it: when the stream drops (the app is rebuilding) and a new one opens, the page is reloaded.
func reloadStream(shutdown <-chan struct{}) http.HandlerFunc {
	return func(w http.ResponseWriter, r *http.Request) {
		flusher, ok := w.(http.Flusher)
		if !ok {
			http.Error(w, "streaming unsupported", http.StatusInternalServerError)
			return
		}
		h := w.Header()
		h.Set("Content-Type", "text/event-stream")
		h.Set("Cache-Control", "no-cache")
		h.Set("Connection", "keep-alive")
		w.WriteHeader(http.StatusOK)
		fmt.Fprint(w, "retry: 500\n\n")
		flusher.Flush()

		// A comment now and then keeps idle connections from being dropped.
		ping := time.NewTicker(15 * time.Second)
		defer ping.Stop()
		for {
			select {
			case <-r.Context().Done():
				return
			case <-shutdown:
				return
			case <-ping.C:
				fmt.Fprint(w, ": ping\n\n")
				flusher.Flush()
			}
		}
	}
}

// withDevCORS lets the talven window (another origin) reach the dev server: the preview's reload
// stream and its readiness checks are cross-origin requests.
func withDevCORS(next http.Handler) http.Handler {
	return http.HandlerFunc(func(w http.ResponseWriter, r *http.Request) {
		h := w.Header()
		h.Set("Access-Control-Allow-Origin", "*")
		if r.Method == http.MethodOptions && r.Header.Get("Access-Control-Request-Method") != "" {
			h.Set("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE, OPTIONS")
			if req := r.Header.Get("Access-Control-Request-Headers"); req != "" {
				h.Set("Access-Control-Allow-Headers", req)
			}
			h.Set("Access-Control-Max-Age", "600")
			w.WriteHeader(http.StatusNoContent)
			return
		}
		next.ServeHTTP(w, r)
	})
}

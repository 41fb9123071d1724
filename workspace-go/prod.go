//go:build prod

// Deployed build (go build -tags prod): listens on 8080 inside the container, without the
// development-only reload stream, cross-origin access and the preview's problem script.
package main

import "net/http"

const devMode = false

const reloadPath = "/_reload"

func listenAddr() string { return ":8080" }

func displayAddr(addr string) string { return "http://0.0.0.0" + addr }

func registerDevRoutes(*http.ServeMux, <-chan struct{}) {}

func withDevCORS(next http.Handler) http.Handler { return next }

func withPreviewScript(next http.Handler) http.Handler { return next }

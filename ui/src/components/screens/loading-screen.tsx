export function LoadingScreen() {
  return (
    <div className="flex h-full w-full items-center justify-center bg-background text-muted-foreground" data-screen="loading">
      Loading...
    </div>
  );
}

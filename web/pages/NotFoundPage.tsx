export function NotFoundPage() {
  return (
    <main className="flex min-h-screen items-center justify-center">
      <h1 className="mr-5 border-r border-gray-500 pr-6 text-2xl font-medium">404</h1>
      <h2 className="text-sm">This page could not be found.</h2>
    </main>
  );
}

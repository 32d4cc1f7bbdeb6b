import { publicAsset } from '../core/publicAsset';

/** Temporary start screen until the sign-in flow lands. */
export function StartPage() {
  return (
    <main className="flex min-h-screen flex-col items-center justify-center gap-4">
      <img src={publicAsset('logo.png')} alt="" width={96} height={96} className="rounded-2xl" />
      <h1 className="text-3xl font-semibold tracking-tight">Velmora</h1>
    </main>
  );
}

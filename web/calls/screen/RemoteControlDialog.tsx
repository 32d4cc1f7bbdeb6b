/** The sharer's question when the other party asks for control, and the bar while it has it. */
export function RemoteControlDialog({
  remoteName,
  onAnswer,
}: {
  remoteName: string;
  onAnswer: (accepted: boolean) => void;
}) {
  return (
    <div className="fixed inset-0 z-[9999] flex items-center justify-center bg-black/60">
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby="remote-control-title"
        className="w-full max-w-sm rounded-xl bg-white p-6 shadow-2xl dark:bg-gray-800"
      >
        <h2 id="remote-control-title" className="text-lg font-semibold">
          Uzaktan Kontrol İsteği
        </h2>
        <p className="mt-2 text-sm text-gray-600 dark:text-gray-300">
          {remoteName} bilgisayarınızı uzaktan kontrol etmek istiyor. İzin veriyor musunuz?
        </p>
        <div className="mt-5 flex justify-end gap-2">
          <button
            type="button"
            className="rounded-lg px-4 py-2 text-sm hover:bg-gray-100 dark:hover:bg-gray-700"
            onClick={() => onAnswer(false)}
          >
            Reddet
          </button>
          <button
            type="button"
            autoFocus
            className="rounded-lg bg-blue-600 px-4 py-2 text-sm font-medium text-white hover:bg-blue-700"
            onClick={() => onAnswer(true)}
          >
            İzin Ver
          </button>
        </div>
      </div>
    </div>
  );
}

export function BeingControlledBar({
  remoteName,
  onStop,
}: {
  remoteName: string;
  onStop: () => void;
}) {
  return (
    <div
      role="status"
      className="absolute inset-x-0 top-0 z-10 flex items-center justify-center gap-3 bg-red-600 px-4 py-2 text-sm font-medium text-white"
    >
      <span>{remoteName} bilgisayarınızı kontrol ediyor</span>
      <button
        type="button"
        className="rounded-md bg-white/20 px-3 py-1 hover:bg-white/30"
        onClick={onStop}
      >
        Durdur
      </button>
    </div>
  );
}

import { X } from 'lucide-react';
import { ToastBar, Toaster } from 'react-hot-toast';
import { KIND_ACCENT, toast } from './toasts';

/** Top centre, 2.5rem below the window edge, dark, each toast with a close button. */
export function AppToaster() {
  return (
    <Toaster
      position="top-center"
      containerStyle={{ top: '2.5rem' }}
      toastOptions={{
        style: {
          background: '#1f2937',
          color: '#f9fafb',
          borderLeft: `4px solid ${KIND_ACCENT.plain}`,
        },
        success: { style: { borderLeft: `4px solid ${KIND_ACCENT.success}` } },
        error: { style: { borderLeft: `4px solid ${KIND_ACCENT.error}` } },
      }}
    >
      {(t) => (
        <ToastBar toast={t}>
          {({ icon, message }) => (
            <>
              {icon}
              {message}
              {t.type !== 'loading' && (
                <button
                  type="button"
                  aria-label="Kapat"
                  className="ml-1 rounded p-1 text-gray-400 hover:bg-white/10 hover:text-white"
                  onClick={() => toast.dismiss(t.id)}
                >
                  <X size={14} />
                </button>
              )}
            </>
          )}
        </ToastBar>
      )}
    </Toaster>
  );
}

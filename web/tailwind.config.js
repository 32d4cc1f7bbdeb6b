/** @type {import('tailwindcss').Config} */
export default {
  darkMode: 'class',
  content: ['./pages/**/*.{html,tsx,ts}', './{core,social,messaging,calls,groups,feed}/**/*.{ts,tsx}'],
  theme: {
    extend: {
      // 'Velmora Emoji' (core/styles.css) covers emoji only and comes before the text fonts,
      // whose monochrome emoji would otherwise win.
      fontFamily: {
        sans: [
          '"Segoe UI"',
          '"Velmora Emoji"',
          'system-ui',
          '-apple-system',
          '"Noto Sans"',
          'sans-serif',
        ],
        mono: ['"Velmora Emoji"', 'ui-monospace', '"DejaVu Sans Mono"', 'monospace'],
      },
      colors: {
        brand: { DEFAULT: '#2563EB', dark: '#1D4ED8' },
        surface: { DEFAULT: '#0B1120', raised: '#111827' },
      },
    },
  },
  plugins: [],
};

/** @type {import('tailwindcss').Config} */
export default {
  darkMode: 'class',
  content: ['./pages/**/*.{html,tsx,ts}', './{core,social,messaging,calls,groups,feed}/**/*.{ts,tsx}'],
  theme: {
    extend: {
      colors: {
        brand: { DEFAULT: '#2563EB', dark: '#1D4ED8' },
        surface: { DEFAULT: '#0B1120', raised: '#111827' },
      },
    },
  },
  plugins: [],
};

import react from '@vitejs/plugin-react';
import { defineConfig } from 'vitest/config';
import { serviceOriginDefine } from './vite.config.ts';

export default defineConfig({
  plugins: [react()],
  define: serviceOriginDefine(),
  test: {
    environment: 'jsdom',
    globals: true,
    include: ['{core,social,messaging,groups,calls,pages}/**/*.test.{ts,tsx}'],
    restoreMocks: true,
  },
});

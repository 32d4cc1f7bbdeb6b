import react from '@vitejs/plugin-react';
import { defineConfig } from 'vitest/config';
import { serviceOriginDefine } from './vite.config.ts';

export default defineConfig({
  plugins: [react()],
  define: serviceOriginDefine(),
  test: {
    environment: 'jsdom',
    globals: true,
    include: ['{core,social,messaging,groups,calls,feed,pages}/**/*.test.{ts,tsx}'],
    restoreMocks: true,
    // The first case of a file imports the whole page tree; on a busy shared machine that alone
    // can pass the default 5 s, which is a hung test's bound, not a speed check.
    testTimeout: 30_000,
  },
});

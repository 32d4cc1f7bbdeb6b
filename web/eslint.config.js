import js from '@eslint/js';
import globals from 'globals';
import reactHooks from 'eslint-plugin-react-hooks';
import reactRefresh from 'eslint-plugin-react-refresh';
import tseslint from 'typescript-eslint';

// Feature folders. `core/` imports none of them; a feature reaches another only through that
// feature's index.ts (an import of the folder itself, never of a file inside it).
const FEATURES = ['social', 'messaging', 'groups', 'calls', 'feed'];

/** Import paths into `folder`, written from anywhere (../x, ../../x, ...). */
const into = (folder) => [`**/${folder}`, `**/${folder}/**`];
const inside = (folder) => [`**/${folder}/**`];

// Libraries that have one wrapper module each; everything else imports the wrapper.
const WRAPPED = [
  {
    name: 'zustand',
    wrapper: 'core/store/zustand.ts',
    message: 'Use the store wrapper: core/store.',
  },
  { name: 'axios', wrapper: 'core/api', message: 'Use the shared client: core/api.' },
  {
    name: 'socket.io-client',
    wrapper: 'core/realtime/connection.ts',
    message: 'Use the realtime connection: core/realtime.',
  },
  {
    name: 'webtorrent',
    wrapper: 'messaging/torrent/webtorrent.ts',
    message: 'Use the torrent client wrapper: messaging/torrent/webtorrent.ts.',
  },
  {
    name: 'hash-wasm',
    wrapper: 'messaging/p2p/sha256.ts',
    message: 'Use the SHA-256 wrapper: messaging/p2p/sha256.ts.',
  },
];

const wrapped = (except) => WRAPPED.filter(({ name }) => !except.includes(name));

/** The import rule of one folder: the libraries, plus what that folder may not reach. */
function boundaries(files, forbidden, { except = [] } = {}) {
  const libraries = wrapped(except);
  return {
    files,
    rules: {
      'no-restricted-imports': [
        'error',
        {
          paths: libraries.map(({ name, message }) => ({ name, message })),
          patterns: [
            ...libraries.map(({ name, message }) => ({ group: [`${name}/*`], message })),
            ...forbidden,
          ],
        },
      ],
    },
  };
}

/** What a feature's files may not import besides the wrapped libraries. */
const featureForbidden = (feature) => [
  {
    group: FEATURES.filter((other) => other !== feature).flatMap(inside),
    message: `Reach another feature only through its index.ts (import the folder).`,
  },
  { group: into('pages'), message: 'Features never import the page entry.' },
];

const featureRules = FEATURES.map((feature) =>
  boundaries([`${feature}/**/*.{ts,tsx}`], featureForbidden(feature)),
);

export default tseslint.config(
  { ignores: ['node_modules', 'public'] },
  {
    files: ['**/*.{ts,tsx}'],
    extends: [js.configs.recommended, ...tseslint.configs.recommended],
    languageOptions: { ecmaVersion: 2020, globals: globals.browser },
    plugins: { 'react-hooks': reactHooks, 'react-refresh': reactRefresh },
    rules: {
      ...reactHooks.configs.recommended.rules,
      'react-refresh/only-export-components': ['warn', { allowConstantExport: true }],
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_' }],
    },
  },
  boundaries(
    ['core/**/*.{ts,tsx}'],
    [
      {
        group: [...FEATURES, 'pages'].flatMap(into),
        message: 'core/ imports no feature: features plug in through registries and slots.',
      },
    ],
  ),
  ...featureRules,
  boundaries(
    ['pages/**/*.{ts,tsx}'],
    [
      {
        group: FEATURES.flatMap(inside),
        message: 'Pages reach a feature only through its index.ts (import the folder).',
      },
    ],
  ),
  // The wrappers themselves, and the test fakes that stand in for the HTTP library.
  boundaries(['core/store/zustand.ts'], [], { except: ['zustand'] }),
  boundaries(['core/api/**/*.ts', 'core/testing/**/*.ts'], [], { except: ['axios'] }),
  boundaries(['core/realtime/connection.ts'], [], { except: ['socket.io-client'] }),
  boundaries(['messaging/torrent/webtorrent.ts'], featureForbidden('messaging'), {
    except: ['webtorrent'],
  }),
  boundaries(['messaging/p2p/sha256.ts'], featureForbidden('messaging'), {
    except: ['hash-wasm'],
  }),
  {
    files: ['scripts/**/*.mjs', '*.js'],
    extends: [js.configs.recommended],
    languageOptions: { globals: globals.node },
  },
);

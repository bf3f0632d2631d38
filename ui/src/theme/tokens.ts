// The two palettes, the light and dark token sets and the style element of
// custom properties that the stylesheet's classes read.
export const green = {
  300: '#6ee7b7',
  400: '#34d399',
  600: '#238865',
  700: '#1e6b52',
  950: '#0b2b21',
} as const;

export const neutral = {
  0: '#ffffff',
  50: '#fbfbfa',
  100: '#f1f0ee',
  200: '#e9e8e6',
  300: '#d3d1cb',
  400: '#9b9a97',
  600: '#5f5e5b',
  700: '#37352f',
  800: '#252523',
  900: '#191917',
} as const;

export interface TokenSet {
  background: string;
  surface: string;
  border: string;
  text: string;
  textMuted: string;
  accent: string;
  accentForeground: string;
  danger: string;
  focus: string;
  soft: string;
  borderStrong: string;
}

export const designTokens: { light: TokenSet; dark: TokenSet } = {
  light: {
    background: neutral[50],
    surface: neutral[0],
    border: neutral[200],
    text: neutral[700],
    textMuted: neutral[600],
    accent: green[700],
    accentForeground: neutral[0],
    danger: '#d44c47',
    focus: green[600],
    soft: neutral[100],
    borderStrong: neutral[300],
  },
  dark: {
    background: neutral[900],
    surface: neutral[800],
    border: '#2f2f2d',
    text: neutral[200],
    textMuted: neutral[400],
    accent: green[400],
    accentForeground: green[950],
    danger: '#e5484d',
    focus: green[300],
    soft: '#2a2a28',
    borderStrong: '#3a3a37',
  },
};

/** Each custom property and the token it takes, in the order written. */
export const tokenDeclarations: ReadonlyArray<readonly [string, keyof TokenSet]> = [
  ['--background', 'background'],
  ['--foreground', 'text'],
  ['--card', 'surface'],
  ['--card-foreground', 'text'],
  ['--popover', 'surface'],
  ['--popover-foreground', 'text'],
  ['--primary', 'accent'],
  ['--primary-foreground', 'accentForeground'],
  ['--secondary', 'soft'],
  ['--secondary-foreground', 'text'],
  ['--muted', 'soft'],
  ['--muted-foreground', 'textMuted'],
  ['--accent', 'soft'],
  ['--accent-foreground', 'text'],
  ['--destructive', 'danger'],
  ['--border', 'border'],
  ['--input', 'borderStrong'],
  ['--ring', 'focus'],
];

export const DESIGN_TOKENS_ID = 'design-tokens-injection';

function declarations(set: TokenSet): string {
  return tokenDeclarations.map(([property, token]) => `${property}:${set[token]}`).join(';');
}

export function designTokenStyleText(): string {
  return `:root{${declarations(designTokens.light)}}\n:root.dark{${declarations(designTokens.dark)}}`;
}

/** Adds the token style element to the document's head, once. */
export function injectDesignTokens(doc: Document): void {
  if (doc.getElementById(DESIGN_TOKENS_ID)) return;
  const style = doc.createElement('style');
  style.id = DESIGN_TOKENS_ID;
  style.textContent = designTokenStyleText();
  doc.head.appendChild(style);
}

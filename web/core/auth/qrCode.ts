import QRCode from 'qrcode';

/** The QR image of a sign-in URL as a PNG data URL. */
export function renderSignInQr(url: string): Promise<string> {
  return QRCode.toDataURL(url, {
    width: 256,
    margin: 2,
    errorCorrectionLevel: 'H',
    color: { dark: '#0f172a', light: '#ffffff' },
  });
}

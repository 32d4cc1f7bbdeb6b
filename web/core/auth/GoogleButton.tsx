/** The Google identity button; loaded only in builds that configure a Google client id. */
import { GoogleLogin, GoogleOAuthProvider } from '@react-oauth/google';

export default function GoogleButton({
  clientId,
  onCredential,
  onFailure,
}: {
  clientId: string;
  onCredential: (credential: string | undefined) => void;
  onFailure: () => void;
}) {
  return (
    <GoogleOAuthProvider clientId={clientId}>
      <GoogleLogin
        onSuccess={(response) => onCredential(response.credential)}
        onError={onFailure}
        theme="filled_blue"
        size="large"
        text="continue_with"
        shape="rectangular"
        width={360}
      />
    </GoogleOAuthProvider>
  );
}
